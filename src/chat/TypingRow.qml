import QtQuick
import Velloran.Components

// Who is typing, below the newest message.
Item {
    id: row

    property string line

    implicitHeight: line === "" ? 0 : Math.max(dots.height, label.implicitHeight) + 4
    visible: line !== ""

    Icon {
        id: dots
        x: Theme.chatHPad + 8
        anchors.verticalCenter: parent.verticalCenter
        name: "ellipsis"
        size: 14
        color: Theme.accentColor
        SequentialAnimation on opacity {
            running: row.visible
            loops: Animation.Infinite
            NumberAnimation { to: 0.35; duration: 500 }
            NumberAnimation { to: 1; duration: 500 }
        }
    }
    Text {
        id: label
        objectName: "typingLine"
        anchors.left: dots.right
        anchors.leftMargin: 4
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.line
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.italic: true
        color: Theme.accentText
    }
}
