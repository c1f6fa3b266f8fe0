import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velloran.Components
import Velloran.Chat

// "Reset the context?": reset, reset keeping a summary of the last 50
// messages, or cancel (also Escape).
Popup {
    id: dialog

    required property ChatViewModel vm

    modal: true
    // The design's dim behind it, lighter in the light design.
    T.Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(380, parent.width - 24) : 380
    padding: 20
    onClosed: dialog.vm.composeState.showClearConfirm = false

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    contentItem: Column {
        spacing: 12
        Text {
            objectName: "resetTitle"
            width: parent.width
            text: qsTr("Reset the context?")
            font: Theme.headline
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "resetMessage"
            width: parent.width
            text: qsTr("Claude will start fresh for this conversation. The history stays visible, but it'll forget the current thread.")
            font: Theme.callout
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ThemedButton {
            objectName: "resetContextChoice"
            kind: ThemedButton.Destructive
            width: parent.width
            text: qsTr("Reset context")
            onClicked: {
                dialog.vm.compose.resetContext(false)
                dialog.close()
            }
        }
        ThemedButton {
            objectName: "resetKeepChoice"
            width: parent.width
            text: qsTr("Reset but keep last 50 messages")
            onClicked: {
                dialog.vm.compose.resetContext(true)
                dialog.close()
            }
        }
        ThemedButton {
            objectName: "resetCancelChoice"
            width: parent.width
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }
    }
}
