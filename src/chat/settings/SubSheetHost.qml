import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velloran.Components

// A sheet presented over the window while `shown`: the content is made each
// time it opens and dropped when it closes; `dismissed` tells the owner it went
// away (Escape or the content's own close).
Popup {
    id: host

    property bool shown: false
    property Component content
    signal dismissed()

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(560, parent.width - 40) : 560
    height: parent ? Math.min(520, parent.height - 40) : 520
    padding: 0
    onShownChanged: shown ? open() : close()
    onClosed: host.dismissed()

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.divider
    }
    contentItem: Loader {
        active: host.opened || host.visible
        sourceComponent: host.content
    }
}
