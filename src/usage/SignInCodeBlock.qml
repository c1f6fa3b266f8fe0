import QtQuick
import QtQuick.Layouts
import Velloran.Components

// The two steps of a sign-in under way: open or copy the host's link, then
// paste the code the page gives. `vm` is the sheet's or panel's model
// (loginURL, canOpenLink, copied, code, canSubmit, busy and their actions).
ColumnLayout {
    id: block

    required property var vm
    property bool showCancel: false

    signal submitRequested()

    spacing: 10

    Text {
        Layout.fillWidth: true
        text: Texts.l("1. Open this link and sign in as the account you want, then copy the code it gives you.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.secondaryText
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        AccentButton {
            objectName: "openLinkButton"
            visible: block.vm.canOpenLink
            label: Texts.l("Open sign-in page")
            implicitWidth: 150
            onClicked: block.vm.openLink()
        }
        ThemedButton {
            objectName: "copyLinkButton"
            text: block.vm.copied ? Texts.l("Copied!") : Texts.l("Copy link")
            symbol: block.vm.copied ? "checkmark" : "doc.on.doc"
            font: Theme.callout
            Accessible.name: text
            onClicked: block.vm.copyLink()
        }
    }
    Text {
        Layout.fillWidth: true
        Layout.topMargin: 2
        text: Texts.l("2. Paste the code here:")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.secondaryText
    }
    ThemedTextField {
        id: codeField
        objectName: "codeField"
        Layout.fillWidth: true
        placeholderText: Texts.l("Paste code")
        Accessible.name: Texts.l("Paste code")
        text: block.vm.code
        font: Theme.body
        // Return does not send: only the button does.
        onTextEdited: block.vm.code = text
    }
    RowLayout {
        spacing: 10
        AccentButton {
            objectName: "completeButton"
            label: Texts.l("Complete sign-in")
            implicitWidth: 150
            enabled: block.vm.canSubmit
            onClicked: block.submitRequested()
        }
        ThemedButton {
            objectName: "cancelLoginButton"
            visible: block.showCancel
            enabled: !block.vm.busy
            text: Texts.l("Cancel")
            font: Theme.callout
            Accessible.name: text
            onClicked: block.vm.cancelLogin()
        }
        ThemedBusyIndicator {
            visible: block.vm.busy
            running: block.vm.busy
            implicitWidth: 18
            implicitHeight: 18
        }
    }
}
