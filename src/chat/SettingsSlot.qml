import QtQuick
import Velloran.Components

// The docked settings panel's place: the conversation's title and a close
// button; the settings sheet fills it.
Rectangle {
    id: slot

    property string title
    signal close()

    color: Theme.panel

    Text {
        objectName: "settingsTitle"
        x: 16
        y: 14
        width: Math.max(0, closeButton.x - x - 8)
        elide: Text.ElideRight
        maximumLineCount: 1
        text: slot.title
        textFormat: Text.PlainText
        font: Theme.title3
        color: Theme.text
    }
    Icon {
        id: closeButton
        objectName: "settingsClose"
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 14
        name: "xmark"
        size: 16
        color: Theme.secondaryText
        Accessible.role: Accessible.Button
        Accessible.name: "xmark"
        Accessible.onPressAction: slot.close()
        TapHandler {
            onTapped: slot.close()
        }
    }
}
