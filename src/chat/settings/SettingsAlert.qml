import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velloran.Components

// A small centred alert of the settings sheet: a title, a message and its
// buttons (the default content). Escape closes it; `shown` opens and closes it,
// `dismissed` tells the owner it went away for any reason.
Popup {
    id: alert

    property bool shown: false
    property string title
    property string message
    default property alias buttons: buttonColumn.data
    signal dismissed()

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(340, parent.width - 24) : 340
    padding: 20
    onShownChanged: shown ? open() : close()
    onClosed: alert.dismissed()

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.divider
    }

    Column {
        width: alert.availableWidth
        // A popup's controls keep the palette they were made with (a later change of the
        // window's, or of the popup's own, does not reach them): they take the theme's
        // colours from here, so they follow a change of design while it is open.
        palette.window: Theme.panel
        palette.windowText: Theme.text
        palette.base: Theme.appBackground
        palette.text: Theme.text
        palette.placeholderText: Theme.secondaryText
        palette.button: Theme.selection
        palette.buttonText: Theme.text
        palette.mid: Theme.secondaryText
        palette.dark: Theme.accentColor
        palette.brightText: "white"
        palette.highlight: Theme.accentColor
        palette.highlightedText: "white"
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
