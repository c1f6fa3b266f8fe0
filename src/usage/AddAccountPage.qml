import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Usage

// The add-account sheet's page: a fresh model for each opening.
FocusScope {
    id: addPage

    // The sheet's loader hands the keyboard to the page, and the page to its button.
    focus: true

    readonly property AddAccountModel vm: adder
    signal closeRequested()

    implicitHeight: header.implicitHeight + body.implicitHeight + 32 + 1

    AddAccountModel {
        id: adder
        store: Store
    }

    RowLayout {
        id: header
        x: 16
        y: 12
        width: addPage.width - 32
        ThemedButton {
            objectName: "closeSheetButton"
            kind: ThemedButton.Link
            text: Texts.l("Close")
            font: Theme.body
            Accessible.name: text
            onClicked: addPage.closeRequested()
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Texts.l("Add account")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        Item { implicitWidth: 60 }
    }
    Rectangle {
        id: rule
        y: header.y + header.height + 8
        width: addPage.width
        height: 1
        color: Theme.divider
    }
    ThemedScrollView {
        y: rule.y + 1
        width: addPage.width
        height: addPage.height - y
        contentWidth: availableWidth
        focus: true
        ColumnLayout {
            id: body
            x: 16
            y: 16
            width: addPage.width - 32
            spacing: 14

            // Start step.
            Text {
                visible: adder.step === "start"
                Layout.fillWidth: true
                text: Texts.l("Add another Claude account to the Mac. It gets its own sign-in and quota, and any conversation can then run on it.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.secondaryText
            }
            AccentButton {
                objectName: "startSignInButton"
                visible: adder.step === "start"
                enabled: !adder.busy
                focus: true
                label: Texts.l("Start sign-in")
                implicitWidth: 140
                onClicked: adder.start()
            }

            // Code step.
            SignInCodeBlock {
                objectName: "codeStep"
                visible: adder.step === "code"
                Layout.fillWidth: true
                vm: adder
                onSubmitRequested: adder.submit()
            }

            // Done step.
            RowLayout {
                visible: adder.step === "done"
                Layout.fillWidth: true
                spacing: 8
                Icon {
                    name: "checkmark.seal.fill"
                    size: 16
                    color: Theme.green
                }
                Text {
                    objectName: "doneText"
                    Layout.fillWidth: true
                    text: Texts.fill(Texts.l("Signed in as %@ — you can now assign this account to any conversation."), [adder.doneEmail])
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.subheadline
                    color: Theme.greenText
                }
            }

            ThemedBusyIndicator {
                objectName: "sheetBusy"
                visible: adder.busy
                running: adder.busy
                implicitWidth: 18
                implicitHeight: 18
            }
            Text {
                objectName: "sheetError"
                visible: adder.hasError
                Layout.fillWidth: true
                text: adder.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.redText
            }
        }
    }
}
