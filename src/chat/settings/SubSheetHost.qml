import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velloran.Components

// A sheet presented over the window while `shown`: the content is made each
// time it opens and dropped when it closes; `dismissed` tells the owner it went
// away (Escape or the content's own close).
//
// The content is made by the component itself (createObject), in the context it
// was declared in. A Loader would give it a context of its own, which Qt refuses
// for a component of a file with bound components: the sheet would open empty.
Popup {
    id: host

    property bool shown: false
    property Component content
    // What the current opening shows, or null.
    property Item contentObject: null
    signal dismissed()

    function makeContent() {
        if (host.contentObject || !host.content)
            return
        const made = host.content.createObject(holder)
        if (!made) {
            console.warn("SubSheetHost: the sheet's content could not be made:", host.content.errorString())
            return
        }
        made.anchors.fill = holder // qmllint disable
        made.focus = true
        host.contentObject = made
    }
    function dropContent() {
        if (!host.contentObject)
            return
        host.contentObject.destroy()
        host.contentObject = null
    }

    modal: true
    // The design's dim behind it, lighter in the light design.
    T.Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(560, parent.width - 40) : 560
    height: parent ? Math.min(520, parent.height - 40) : 520
    padding: 0
    onShownChanged: shown ? open() : close()
    onAboutToShow: host.makeContent()
    onOpened: if (host.contentObject) host.contentObject.forceActiveFocus()
    onClosed: {
        host.dropContent()
        host.dismissed()
    }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }
    contentItem: FocusScope { // qmllint disable deferred-property-id
        id: holder
        focus: true
    }
}
