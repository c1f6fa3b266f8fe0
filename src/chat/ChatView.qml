import QtQuick
import Velloran.Components

// One conversation's screen.
ChatBackground {
    id: root

    required property var chatId
    property string title

    Text {
        objectName: "chatTitle"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.headline
        color: Theme.text
    }
}
