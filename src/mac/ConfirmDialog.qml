import QtQuick
import QtQuick.Controls
import Velloran.Components

// A confirmation with a destructive button of its own label and "Cancel".
// `confirmed` is emitted before the dialog closes, so a handler still reads
// what the dialog was opened for.
ThemedDialog {
    id: dialog

    property string message
    property string confirmText
    property string confirmName
    property string cancelName

    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: Theme.applyPalette(dialog)
    onOpened: cancelButton.forceActiveFocus()

    contentItem: Text {
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.body
        color: Theme.text
    }
    footer: DialogButtons {
        ThemedButton {
            objectName: dialog.confirmName
            kind: ThemedButton.Destructive
            text: dialog.confirmText
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            onClicked: {
                dialog.confirmed()
                dialog.close()
            }
        }
        ThemedButton {
            id: cancelButton
            objectName: dialog.cancelName
            text: Texts.l("Cancel")
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            onClicked: dialog.close()
        }
    }
}
