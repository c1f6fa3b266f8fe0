import QtQuick
import Velloran.Chat

// Single attachments side by side, as the bubble gives them.
Flow {
    id: scene
    required property var items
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
