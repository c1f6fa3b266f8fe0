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

    function sync() {
        if (slot.shown && loader.status === Loader.Null)
            loader.setSource(Qt.resolvedUrl("ChatSettingsSheet.qml"), {chatId: slot.chatId})
        else if (!slot.shown)
            loader.source = ""
    }
    onShownChanged: slot.sync()
    Component.onCompleted: slot.sync()

    Loader {
        id: loader
        objectName: "settingsLoader"
        anchors.fill: parent
        onLoaded: (loader.item as ChatSettingsSheet).closeRequested.connect(slot.close)
    }
}
