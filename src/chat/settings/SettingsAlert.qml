import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velloran.Components

// A small centred alert of the settings sheet: a title, a message and its
// buttons (the default content). Escape closes it; Return presses
// `defaultButton` while it can be pressed; `shown` opens and closes it,
// `dismissed` tells the owner it went away for any reason.
Popup {
    id: alert

    property bool shown: false
    property string title
    property string message
    default property alias buttons: buttonColumn.data
    property Item defaultButton: null
    signal dismissed()

    modal: true
    // The design's dim behind it, lighter in the light design.
    T.Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(340, parent.width - 24) : 340
    padding: 20
    onShownChanged: shown ? open() : close()
    onClosed: alert.dismissed()

    SheetKeys {
        target: alert
        defaultButton: alert.defaultButton
    }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    Column {
        id: sheetBody
        width: alert.availableWidth
        // A popup's controls keep the palette they were made with: the theme gives
        // them its colours here and keeps them in step with a change of design.
        Component.onCompleted: Theme.applySheetPalette(sheetBody)
        spacing: 12
        Text {
            objectName: "alertTitle"
            width: parent.width
            text: alert.title
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "alertMessage"
            visible: alert.message !== ""
            width: parent.width
            text: alert.message
            textFormat: Text.PlainText
            font: Theme.callout
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Column {
            id: buttonColumn
            width: parent.width
            spacing: 8
        }
    }
}
