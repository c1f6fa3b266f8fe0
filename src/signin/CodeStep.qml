import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.SignIn

// The sign-in screen's invite step: the greeting, then either "Continue" on the
// invited server (when its host is known) or the invite field with its QR
// button and "Join". A full invite written into the empty field joins at once.
ColumnLayout {
    id: root

    // Return presses the step's accent button: "Continue" or "Join".
    SheetKeys {
        target: root
        defaultButton: root.vm.invitedHost !== "" ? continueButton : joinButton
    }

    required property LoginViewModel vm

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        ThemedButton {
            objectName: "backButton"
            kind: ThemedButton.Link
            padding: 2
            onClicked: root.vm.back()
            contentItem: RowLayout {
                spacing: 2
                Icon { name: "chevron.left"; size: 12; color: Theme.accentColor }
                Text { text: Texts.l("Back"); textFormat: Text.PlainText; font: Theme.caption; color: Theme.accentText }
            }
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "greeting"
            text: Texts.fill(Texts.l("Hi %@"), [root.vm.trimmedName])
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        Item { Layout.fillWidth: true }
        // Keeps the greeting centred: as wide as "Back".
        Item { implicitWidth: 40; implicitHeight: 1 }
    }

    // The invited server is known.
    Text {
        objectName: "invitedLine"
        visible: root.vm.invitedHost !== ""
        Layout.fillWidth: true
        text: Texts.fill(Texts.l("Sign in on %@ with the name you were invited under."), [root.vm.invitedHost])
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    AccentButton {
        id: continueButton
        objectName: "invitedContinueButton"
        visible: root.vm.invitedHost !== ""
        Layout.fillWidth: true
        implicitHeight: 34
        enabled: !root.vm.busy
        onClicked: root.vm.continueOnInvitedServer()
        label: Texts.l("Continue")
        busy: root.vm.busy
    }

    // The invite field.
    Text {
        visible: root.vm.invitedHost === ""
        Layout.fillWidth: true
        text: Texts.l("Scan the invite QR, or paste the code you received.")
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Rectangle {
        objectName: "codeRow"
        visible: root.vm.invitedHost === ""
        Layout.fillWidth: true
        implicitHeight: codeRow.implicitHeight + 26
        radius: 14
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

        RowLayout {
            id: codeRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 13
            anchors.bottomMargin: 13
            spacing: 10
            Icon { name: "key.fill"; size: 16; color: Theme.accentColor }
            ThemedTextField {
                objectName: "inviteField"
                Layout.fillWidth: true
                placeholderText: Texts.l("Invite code")
                text: root.vm.inviteCode
                font: Theme.body
                color: Theme.text
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                framed: false
                onTextEdited: root.vm.inviteCode = text
            }
            QRCodeInputButton {
                onCodeRead: (text) => { root.vm.inviteCode = text }
            }
        }
    }
    AccentButton {
        id: joinButton
        objectName: "inviteJoinButton"
        visible: root.vm.invitedHost === ""
        Layout.fillWidth: true
        implicitHeight: 34
        enabled: root.vm.canJoin
        onClicked: root.vm.joinInvite()
        label: Texts.l("Join")
        busy: root.vm.busy
    }
}
