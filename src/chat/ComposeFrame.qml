import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.Chat

// The compose area's frame with a plain stand-in input: Return sends the
// draft (or the edit), Shift+Return breaks the line. The staged images and
// files open their review sheets; any dismissal empties list and caption.
Rectangle {
    id: frame

    required property ChatViewModel vm

    implicitHeight: Math.min(160, input.implicitHeight) + 2 * Theme.composePad
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.85)

    TextArea {
        id: input
        objectName: "composeInput"
        x: Theme.composePad
        y: Theme.composePad
        width: frame.width - 2 * Theme.composePad
        height: frame.height - 2 * Theme.composePad
        text: frame.vm.draft
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font: Theme.body
        color: Theme.text
        placeholderText: Texts.l("Message")
        placeholderTextColor: Theme.secondaryText
        background: Rectangle {
            radius: 16
            color: Theme.bubbleIn
            border.width: input.activeFocus ? 1 : 0
            border.color: Theme.accentColor
        }
        onTextChanged: if (text !== frame.vm.draft) frame.vm.draft = text
        onActiveFocusChanged: frame.vm.inputFocused = activeFocus
        Keys.onReturnPressed: event => {
            if (event.modifiers & Qt.ShiftModifier) {
                input.insert(input.cursorPosition, "\n")
            } else {
                frame.vm.sendDraft()
            }
            event.accepted = true
        }
        Keys.onEnterPressed: event => {
            frame.vm.sendDraft()
            event.accepted = true
        }
    }

    Connections {
        target: frame.vm
        function onFocusRequested() { input.forceActiveFocus() }
    }

    Popup {
        id: imageSheet
        objectName: "imageSheet"
        anchors.centerIn: parent
        modal: true
        visible: frame.vm.pendingImageCount > 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: frame.vm.clearImages()
        Text {
            text: frame.vm.imageCaption
            textFormat: Text.PlainText
            color: Theme.text
        }
    }
    Popup {
        id: fileSheet
        objectName: "fileSheet"
        anchors.centerIn: parent
        modal: true
        visible: frame.vm.pendingFileCount > 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: frame.vm.clearFiles()
        Text {
            text: frame.vm.fileCaption
            textFormat: Text.PlainText
            color: Theme.text
        }
    }
}
