import QtQuick
import Velloran.Components
import Velloran.Chat

// Single attachments side by side, as the bubble gives them.
Rectangle {
    id: scene
    required property var items
    color: Theme.chatBackground
    Flow {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        Repeater {
            model: scene.items
            MediaView {
                required property var modelData
                objectName: "media"
                media: modelData
            }
        }
    }
}
