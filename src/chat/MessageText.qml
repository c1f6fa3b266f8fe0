pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components

// The text of a bubble: emoji alone drawn large, otherwise its blocks (styled
// text and tables). A collapsed queued prompt of one text block shows three lines.
Column {
    id: body

    property var blocks: []
    property bool singleTextBlock: true
    property bool emojiOnly: false
    property string plainText: ""
    property bool isMine: false
    property bool collapsed: false
    // The width the text may take (the bubble's room for it).
    property real maxWidth: 356

    signal linkActivated(string link)

    spacing: 9
    // Whether a point of this item lies on a link (a link click is not a copy).
    function linkAt(px: real, py: real): bool {
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i) as Item
            if (!item)
                continue
            const p = body.mapToItem(item, px, py)
            if (item.hasLinkAt(p.x, p.y))
                return true
        }
        return false
    }

    Text {
        objectName: "emojiText"
        visible: body.emojiOnly
        text: body.plainText
        textFormat: Text.PlainText
        font.pixelSize: 44
        color: body.isMine ? "white" : Theme.text
    }

    Repeater {
        id: repeater
        model: body.emojiOnly ? [] : body.blocks
        // A block is its text, or its table (the text then hidden): the column
        // takes the size of the one shown.
        delegate: Column {
            id: block
            required property var modelData
            readonly property bool isTable: modelData.kind === "table"
            function hasLinkAt(x: real, y: real): bool {
                if (block.isTable)
                    return false
                const p = block.mapToItem(blockText, x, y)
                return blockText.linkAt(p.x, p.y) !== ""
            }

            Text {
                id: blockText
                objectName: "blockText"
                visible: !block.isTable
                readonly property bool clipped: body.collapsed && body.singleTextBlock
                readonly property real threeLines: fontInfo.pixelSize * 1.25 * 3 + 2
                width: Math.min(implicitWidth, body.maxWidth)
                height: clipped ? Math.min(implicitHeight, threeLines) : implicitHeight
                clip: clipped
                text: block.isTable ? "" : block.modelData.rich
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font: Theme.body
                color: body.isMine ? "white" : Theme.text
                onLinkActivated: link => body.linkActivated(link)
                Behavior on height {
                    NumberAnimation { duration: 200 }
                }
            }
            // Only a table block makes its table view.
            Repeater {
                model: block.isTable ? 1 : 0
                delegate: MarkdownTableView {
                    objectName: "tableView"
                    width: Math.min(implicitWidth, body.maxWidth)
                    header: block.modelData.header
                    rows: block.modelData.rows
                    aligns: block.modelData.aligns
                    isMine: body.isMine
                    onLinkActivated: link => body.linkActivated(link)
                }
            }
        }
    }
}
