import QtQuick
import QtQuick.Window
import Velloran.Components
import Velloran.Mac

// The mirrored screen in a window of its own, modal over the main window.
// It shows itself once placed over its owner inside the screen's available
// area. Closing it (Fermer, Escape or the window manager) ends its live loop;
// the owner destroys it on `closing`, and the next one starts afresh.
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

    Component.onCompleted: {
        const placed = ChildWindowPlacement.place(window, Qt.size(900, 680))
        window.x = placed.x
        window.y = placed.y
        window.width = placed.width
        window.height = placed.height
        window.visible = true
    }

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
