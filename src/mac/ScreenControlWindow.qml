import QtQuick
import QtQuick.Window
import Velloran.Components

// The mirrored screen in a window of its own, modal over the main window.
// Closing it (Fermer, Escape or the window manager) ends its live loop; the
// owner destroys it on `closing`, and the next one starts afresh.
Window {
    id: window

    readonly property ScreenControlView view: content

    objectName: "screenControlWindow"
    title: qsTr("Contrôle direct")
    width: 900
    height: 680
    minimumWidth: 720
    minimumHeight: 560
    modality: Qt.WindowModal
    color: "black"

    ScreenControlView {
        id: content
        anchors.fill: parent
        onCloseRequested: window.close()
    }
    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: window.close()
    }
}
