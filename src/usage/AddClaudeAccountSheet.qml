import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Usage

// Adds another Claude account to the Mac: start a sign-in, open or copy its
// link, paste the code, done. Each opening starts afresh; a request in flight
// when the sheet closes runs to its end.
Popup {
    id: sheet
    objectName: "addAccountSheet"

    // The model of the page shown (a fresh one for each opening).
    property AddAccountModel vm: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(420, Math.min(520, (parent ? parent.width : 420) - 40))
    height: Math.max(300, Math.min(implicitHeight, (parent ? parent.height : 300) - 40))
    modal: true
    // The design's dim behind it, lighter in the light design.
    Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: Theme.applyPalette(sheet)

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    contentHeight: content.implicitHeight

    Loader {
        id: content
        anchors.fill: parent
        active: sheet.visible
        focus: true
        source: "AddAccountPage.qml"
        onLoaded: sheet.vm = (content.item as AddAccountPage).vm
        onActiveChanged: if (!active) sheet.vm = null
    }
    Connections {
        target: content.item as AddAccountPage
        function onCloseRequested() { sheet.close() }
    }
}
