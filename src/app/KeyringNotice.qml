import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App

// Said once per run when no keyring keeps the sign-in.
ThemedDialog {
    id: dialog
    objectName: "keyringNotice"

    readonly property bool wanted: AppController.currentAlert === "keyring"

    anchors.centerIn: Overlay.overlay
    width: 420
    modal: true
    title: Texts.l("Sign-in not remembered")
    closePolicy: Popup.CloseOnEscape
    onWantedChanged: wanted ? open() : close()
    // Popups keep the palette they were made with: this one follows the theme itself.
    Component.onCompleted: {
        Theme.applyPalette(dialog)
        if (wanted)
            open()
    }
    onClosed: if (wanted) AppController.dismissKeyringNotice()
    defaultButton: okButton

    contentItem: Text {
        text: Texts.l("No keyring is available, so Velloran will forget this sign-in when it quits.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.body
        color: Theme.text
    }
    footer: DialogButtons {
        ThemedButton {
            id: okButton
            objectName: "keyringOkButton"
            kind: ThemedButton.Accent
            text: Texts.l("OK")
            focus: true
            onClicked: AppController.dismissKeyringNotice()
        }
    }
}
