pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Chat

// Several pictures or videos of one message as a grid 260 wide: two side by
// side, three as a wide cell over two squares, four or more as two rows of two
// with the fourth dimmed under "+n" for those not shown. A tap opens the
// cell's own item over the window.
Item {
    id: album

    // [{kind, url (resolved or empty), …}] in message order.
    required property var items
    property color foreground: Theme.text
    // The colour around the grid (the bubble's fill), for its rounded corners.
    property color rimColor: "transparent"

    readonly property var cells: MediaRules.albumCells(items.length)
    readonly property size gridSize: MediaRules.albumSize(items.length)

    implicitWidth: gridSize.width
    implicitHeight: gridSize.height
    clip: true

    Repeater {
        model: album.cells
        Item {
            id: cell
            required property var modelData
            readonly property var item: album.items[modelData.index]
            readonly property url resolved: item.url === undefined ? "" : item.url
            objectName: "albumCell" + modelData.index
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height

            Rectangle {
                anchors.fill: parent
                visible: !MediaRules.hasAddress(cell.resolved)
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)
            }
            PictureFrame {
                anchors.fill: parent
                // A tile may sit between pixels: the clip settles its edge pixel.
                clip: true
                visible: MediaRules.hasAddress(cell.resolved)
                source: cell.resolved
            }
            Icon {
                anchors.centerIn: parent
                visible: MediaRules.hasAddress(cell.resolved) && cell.item.kind === "video"
                name: "play.circle.fill"
                size: 32
                color: Qt.rgba(1, 1, 1, 0.9)
            }
            Rectangle {
                objectName: "albumOverflow"
                anchors.fill: parent
                visible: MediaRules.hasAddress(cell.resolved) && cell.modelData.more > 0
                color: Qt.rgba(0, 0, 0, 0.45)
                Text {
                    anchors.centerIn: parent
                    text: MediaRules.overflowText(cell.modelData.more)
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }
    CornerMask {
        anchors.fill: parent
        radius: 10
        color: album.rimColor
    }
}
