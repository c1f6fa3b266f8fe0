pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Usage

// The AI usage screen of the left column: every Claude account with the
// machines holding it, the conversations running on it and its quota windows.
// It refreshes every 20 s while shown and moves its clock every 30 s.
FocusScope {
    id: root

    readonly property UsageModel usage: accounts

    UsageModel {
        id: accounts
        store: Store
        active: root.visible
    }

    AppBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 34
            Layout.bottomMargin: 10
            Text {
                objectName: "usageHeading"
                Layout.leftMargin: 8
                text: Texts.l("AI Usage")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            ThemedButton {
                id: addButton
                objectName: "addAccountButton"
                kind: ThemedButton.Link
                text: Texts.l("Add account")
                symbol: "person.crop.circle.badge.plus"
                labelColor: Theme.accentText
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.DemiBold
                focus: true
                Accessible.name: text
                onClicked: accounts.addingAccount = true
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }
        ThemedScrollView {
            id: scroll
            objectName: "usageScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                id: column
                x: Math.max(16, (scroll.availableWidth - width) / 2)
                y: 20
                width: Math.min(460, scroll.availableWidth - 32)
                spacing: 22

                Text {
                    visible: accounts.count > 0
                    Layout.bottomMargin: -12
                    text: Texts.l("Accounts").toUpperCase()
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Repeater {
                    model: accounts
                    delegate: AccountSection {
                        objectName: "accountSection"
                        Layout.fillWidth: true
                        usage: accounts
                    }
                }
                EmptyContent {
                    objectName: "usageEmpty"
                    visible: accounts.count === 0
                    Layout.fillWidth: true
                    Layout.topMargin: 60 - column.spacing
                    implicitHeight: 160
                    color: "transparent"
                    title: Texts.l("No usage data yet")
                    symbol: "gauge.with.dots.needle.67percent"
                    description: Texts.l("Usage shows up once the Mac running your sessions reports in.")
                }
                Item { implicitHeight: 20 }
            }
        }
    }

    AddClaudeAccountSheet {
        id: addSheet
        visible: accounts.addingAccount
        onClosed: accounts.addingAccount = false
    }
    ManagedMachineSheet {
        managed: accounts.managingClient
        visible: accounts.managingClient !== undefined
        onCloseRequested: accounts.closeManaged()
    }
    ThemedDialog {
        id: moveAlert
        objectName: "moveAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        title: Texts.l("Could not switch the account")
        closePolicy: Popup.CloseOnEscape
        visible: accounts.hasMoveError
        onClosed: accounts.clearMoveError()
        Component.onCompleted: Theme.applyPalette(moveAlert)
        defaultButton: moveAlertClose
        contentItem: Text {
            objectName: "moveAlertText"
            text: accounts.moveError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.text
        }
        footer: DialogButtons {
            ThemedButton {
                id: moveAlertClose
                objectName: "moveAlertClose"
                kind: ThemedButton.Accent
                text: Texts.l("Close")
                focus: true
                Accessible.name: text
                onClicked: moveAlert.close()
            }
        }
    }
}
