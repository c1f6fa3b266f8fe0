pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components
import Velloran.Chat

// The docked settings panel: a fresh settings sheet each time the settings
// open (the sheet draws its own title and close button).
Rectangle {
    id: slot

    property var chatId
    property bool shown: false
    signal close()

    color: Theme.appBackground

    Loader {
        id: loader
        objectName: "settingsLoader"
        anchors.fill: parent
        active: slot.shown
        sourceComponent: ChatSettingsSheet {
            chatId: slot.chatId
            onCloseRequested: slot.close()
        }
    }
}
