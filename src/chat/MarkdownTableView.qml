pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components

// One Markdown table: the header row, a rule, the body rows, in a rounded box
// that scrolls sideways when the table is wider than the bubble.
Item {
    id: table

    // Rich text of each cell, and one alignment per column (0 leading, 1 centre, 2 trailing).
    property var header: []
    property var rows: []
    property var aligns: []
    property bool isMine: false

    signal linkActivated(string link)

    readonly property color lineColor: isMine ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.16)
    readonly property color fillColor: isMine ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
    readonly property color textColor: isMine ? "white" : Theme.text

    function alignOf(column: int): int {
        const a = column < table.aligns.length ? table.aligns[column] : 0
        return a === 1 ? Qt.AlignHCenter : a === 2 ? Qt.AlignRight : Qt.AlignLeft
    }

    implicitWidth: grid.implicitWidth + 24
    implicitHeight: grid.implicitHeight + 18

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: table.fillColor
        border.width: 0.5
        border.color: table.lineColor
    }

    Flickable {
        id: flick
        objectName: "tableFlick"
        anchors.fill: parent
        contentWidth: grid.implicitWidth + 24
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width
        clip: true

        GridLayout {
            id: grid
            x: 12
            y: 9
            columns: Math.max(1, table.header.length)
            columnSpacing: 16
            rowSpacing: 7

            Repeater {
                model: table.header
                delegate: Text {
                    required property var modelData
                    required property int index
                    objectName: "tableHeaderCell"
                    Layout.alignment: table.alignOf(index) | Qt.AlignBaseline
                    text: modelData
                    textFormat: Text.RichText
                    wrapMode: Text.NoWrap
                    font: Theme.footnoteDemiBold
                    color: table.textColor
                    opacity: 0.85
                    onLinkActivated: link => table.linkActivated(link)
                }
            }
            Rectangle {
                objectName: "tableRule"
                Layout.columnSpan: Math.max(1, table.header.length)
                Layout.fillWidth: true
                Layout.preferredHeight: 0.5
                color: table.lineColor
            }
            Repeater {
                model: table.rows.length * table.header.length
                delegate: Text {
                    required property int index
                    readonly property int column: index % Math.max(1, table.header.length)
                    objectName: "tableCell"
                    Layout.alignment: table.alignOf(column) | Qt.AlignBaseline
                    text: table.rows[Math.floor(index / Math.max(1, table.header.length))][column]
                    textFormat: Text.RichText
                    wrapMode: Text.NoWrap
                    font: Theme.footnote
                    color: table.textColor
                    onLinkActivated: link => table.linkActivated(link)
                }
            }
        }
    }
}
