import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Usage

// The Claude sign-in of one machine: checked each time the panel shows, with
// sign-in by link and pasted code, and log-out after a confirmation.
// `chatId` undefined addresses the Mac; `clientLabel` undefined speaks of
// "this Mac". An unreachable machine gets the panel's texts and no actions.
ColumnLayout {
    id: panel

    property var chatId
    property var clientLabel
    property bool reachable: true
    readonly property ClaudeAccountPanelModel vm: account

    spacing: 12

    ClaudeAccountPanelModel {
        id: account
        store: Store
        chatId: panel.chatId
        clientLabel: panel.clientLabel
        reachable: panel.reachable
    }
    Component.onCompleted: account.refresh()

    // Status line.
    RowLayout {
        visible: account.loading
        spacing: 8
        ThemedBusyIndicator {
            running: account.loading
            implicitWidth: 16
            implicitHeight: 16
        }
        Text {
            objectName: "checkingText"
            text: Texts.l("Checking…")
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
    }
    // The last answer of this machine stays shown while a new check runs.
    RowLayout {
        objectName: "signedInLine"
        visible: (!account.loading || account.known) && account.loggedIn
        Layout.fillWidth: true
        spacing: 12
        Icon {
            name: "checkmark.seal.fill"
            size: 22
            color: Theme.green
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            TextEdit {
                objectName: "panelEmail"
                Layout.fillWidth: true
                text: account.email === "" ? Texts.l("Signed in") : account.email
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                objectName: "panelPlan"
                visible: account.planText !== ""
                text: account.planText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
    Text {
        objectName: "signedOutText"
        visible: (!account.loading || account.known) && !account.loggedIn
        Layout.fillWidth: true
        text: account.signedOutText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.secondaryText
    }

    // Action area.
    Text {
        objectName: "unreachableText"
        visible: !panel.reachable
        Layout.fillWidth: true
        text: account.unreachableText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.secondaryText
    }
    Rectangle {
        visible: account.signingIn
        Layout.fillWidth: true
        implicitHeight: block.implicitHeight + 24
        radius: 12
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
        SignInCodeBlock {
            id: block
            objectName: "signInBlock"
            x: 12
            y: 12
            width: parent.width - 24
            vm: account
            showCancel: true
            onSubmitRequested: account.submitCode()
        }
    }
    RowLayout {
        visible: panel.reachable && !account.signingIn && !account.loading
        spacing: 10
        AccentButton {
            objectName: "logoutButton"
            visible: account.loggedIn
            enabled: !account.busy
            label: Texts.l("Log out")
            implicitWidth: 110
            // White on red, with the focus ring of the app's buttons.
            kind: ThemedButton.Destructive
            onClicked: confirm.open()
        }
        AccentButton {
            objectName: "signInButton"
            visible: !account.loggedIn
            enabled: !account.busy
            label: Texts.l("Sign in")
            implicitWidth: 110
            onClicked: account.startLogin()
        }
        ThemedBusyIndicator {
            visible: account.busy
            running: account.busy
            implicitWidth: 18
            implicitHeight: 18
        }
    }
    Text {
        objectName: "panelError"
        visible: account.hasError
        Layout.fillWidth: true
        text: account.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.redText
    }
    Text {
        objectName: "footnote"
        Layout.fillWidth: true
        text: account.footnoteText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption2
        color: Theme.secondaryText
    }

    ThemedDialog {
        id: confirm
        objectName: "logoutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        title: account.logoutTitle
        closePolicy: Popup.CloseOnEscape
        Component.onCompleted: Theme.applyPalette(confirm)
        contentItem: Text {
            text: Texts.l("Every conversation will be unable to run until an account signs in again.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.text
        }
        footer: DialogButtons {
            ThemedButton {
                objectName: "confirmLogoutButton"
                kind: ThemedButton.Destructive
                text: Texts.l("Log out")
                Accessible.name: text
                onClicked: {
                    confirm.close()
                    account.logout()
                }
            }
            ThemedButton {
                objectName: "cancelLogoutButton"
                text: Texts.l("Cancel")
                focus: true
                Accessible.name: text
                onClicked: confirm.close()
            }
        }
    }
}
