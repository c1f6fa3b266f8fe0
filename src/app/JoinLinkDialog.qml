import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App

// Asks before following a join link: the server's address and what joining
// it does. Cancel (focused first), Escape or closing declines it.
ThemedDialog {
    id: dialog
    objectName: "joinLinkDialog"

    readonly property bool wanted: AppController.currentAlert === "join"

    anchors.centerIn: Overlay.overlay
    width: 440
    modal: true
    title: Texts.l("Join server?")
    closePolicy: Popup.CloseOnEscape
    onWantedChanged: wanted ? open() : close()
    // Popups keep the palette they were made with: this one follows the theme itself.
    Component.onCompleted: {
        Theme.applyPalette(dialog)
        if (wanted)
            open()
    }
    onOpened: cancelButton.forceActiveFocus()
    // Return joins; Space presses the focused Cancel; Escape declines.
    defaultButton: joinButton
    onClosed: if (wanted) AppController.declineJoin()

    contentItem: Column {
        spacing: 8
        Text {
            objectName: "joinAddress"
            width: parent.width
            text: AppController.pendingJoinAddress
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font: Theme.headline
            color: Theme.text
        }
        Text {
            objectName: "joinKindLine"
            width: parent.width
            text: AppController.pendingJoinKind === "addServer" ? Texts.l("Add this server to your conversations.")
                : AppController.pendingJoinKind === "signOutAndJoin" ? Texts.l("You will be signed out of your current server.")
                : Texts.l("Velloran will sign in on this server.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.secondaryText
        }
    }
    footer: DialogButtons {
        ThemedButton {
            id: cancelButton
            objectName: "joinCancelButton"
            text: Texts.l("Cancel")
            onClicked: AppController.declineJoin()
        }
        ThemedButton {
            id: joinButton
            objectName: "joinConfirmButton"
            kind: ThemedButton.Accent
            text: Texts.l("Join")
            onClicked: AppController.confirmJoin()
        }
    }
}
