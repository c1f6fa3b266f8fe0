pragma ComponentBehavior: Bound
import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Mac

// The rescue agent card: relaunch the app on the Mac, restart the Mac or roll
// the app back, through the agent that works even when the app has crashed.
Rectangle {
    id: card

    readonly property RescueModel rescue: rescueModel

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)

    RescueModel {
        id: rescueModel
        store: Store
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            spacing: 9
            Item {
                implicitWidth: 26
                implicitHeight: 24
                Icon {
                    anchors.centerIn: parent
                    name: "arrow.clockwise.circle"
                    size: 22
                    color: Theme.accentColor
                }
            }
            Text {
                text: Texts.l("Remote restart")
                textFormat: Text.PlainText
                font.family: Theme.title3.family
                font.pixelSize: Theme.title3.pixelSize
                font.weight: Font.Bold
                color: Theme.text
            }
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Rectangle {
                objectName: "rescueDot"
                implicitWidth: 9
                implicitHeight: 9
                radius: 4.5
                color: Store.claudeRescueOnline ? Theme.green : Theme.orange
            }
            Text {
                objectName: "rescueStatus"
                text: Store.claudeRescueOnline ? Texts.l("Rescue agent online") : Texts.l("Rescue agent offline")
                textFormat: Text.PlainText
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
        }
        Text {
            Layout.fillWidth: true
            text: Texts.l("A separate background agent on the Mac can recover it on demand — even if Velloran has crashed or quit. Use this if your sessions stop responding while you're away from the Mac.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.caption
            color: Theme.secondaryText
        }
        CardButton {
            objectName: "relaunchButton"
            Layout.fillWidth: true
            label: rescueModel.relaunchSent ? Texts.l("Relaunch command sent") : Texts.l("Relaunch Velloran")
            iconName: rescueModel.relaunchSent ? "checkmark" : "arrow.clockwise.circle"
            enabled: !rescueModel.relaunchSent && !rescueModel.relaunchInFlight
            onClicked: rescueModel.relaunch()
        }
        CardButton {
            objectName: "restartButton"
            Layout.fillWidth: true
            label: rescueModel.restartSent ? Texts.l("Restart command sent") : Texts.l("Restart the Mac")
            iconName: rescueModel.restartSent ? "checkmark" : "arrow.clockwise"
            tint: Theme.red
            prominent: true
            enabled: !rescueModel.restartSent && !rescueModel.restartInFlight
            onClicked: restartDialog.open()
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.bottomMargin: 2
            implicitHeight: 1
            color: Theme.divider
        }
        Text {
            Layout.fillWidth: true
            text: Texts.l("If a new update crashes or won't open, restore an earlier build. Each update keeps the previous app (up to 5 back).")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.caption
            color: Theme.secondaryText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            CardButton {
                objectName: "rollbackButton"
                Layout.fillWidth: true
                label: rescueModel.rollbackSent ? Texts.l("Rollback command sent") : Texts.l("Roll back to previous version")
                iconName: rescueModel.rollbackSent ? "checkmark" : "arrow.uturn.backward.circle"
                tint: Theme.orange
                enabled: !rescueModel.rollbackSent && !rescueModel.rollbackInFlight
                onClicked: rescueModel.askRollback(1)
            }
            ThemedButton {
                id: versionButton
                objectName: "versionMenuButton"
                kind: ThemedButton.Link
                implicitWidth: 40
                implicitHeight: 34
                enabled: !rescueModel.rollbackSent && !rescueModel.rollbackInFlight
                Accessible.name: Texts.l("Roll back")
                Keys.onReturnPressed: clicked()
                onClicked: versionMenu.open()
                contentItem: Item {
                    implicitWidth: 32
                    implicitHeight: 28
                    Icon {
                        anchors.centerIn: parent
                        name: "chevron.up.chevron.down"
                        size: 16
                        color: versionButton.enabled ? Theme.orange : Theme.tertiaryText
                    }
                }
                ThemedMenu {
                    id: versionMenu
                    objectName: "versionMenu"
                    // Under the button, its right edge on the button's: it opens
                    // towards the card, not past the window's edge.
                    x: versionButton.width - width
                    y: versionButton.height
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                    Component.onCompleted: Theme.applyPalette(versionMenu)
                    Instantiator {
                        model: card.rescue.rollbackOptions
                        delegate: ThemedMenuItem {
                            required property int index
                            required property string modelData
                            objectName: "versionOption" + (index + 1)
                            text: modelData
                            Accessible.name: modelData
                            onTriggered: card.rescue.askRollback(index + 1)
                        }
                        onObjectAdded: (index, object) => versionMenu.insertItem(index, object as ThemedMenuItem)
                        onObjectRemoved: (index, object) => versionMenu.removeItem(object as ThemedMenuItem)
                    }
                }
            }
        }
        Text {
            objectName: "rescueWarning"
            Layout.fillWidth: true
            visible: !Store.claudeRescueOnline
            text: Texts.l("The agent isn't reporting in right now — a restart command may not be picked up until it's back.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.caption2
            color: Theme.orangeText
        }
    }

    ConfirmDialog {
        id: restartDialog
        objectName: "restartDialog"
        title: Texts.l("Restart the Mac now?")
        message: Texts.l("The Mac will reboot. Any unsaved work on it will be lost. Velloran and your sessions come back automatically after it restarts.")
        confirmText: Texts.l("Restart the Mac")
        confirmName: "confirmRestartButton"
        cancelName: "cancelRestartButton"
        onConfirmed: rescueModel.restart()
    }
    ConfirmDialog {
        id: rollbackDialog
        objectName: "rollbackDialog"
        title: rescueModel.rollbackDialogTitle
        message: Texts.l("The rescue agent will replace the current app with that earlier build and reopen it. It works even if Velloran has crashed.")
        confirmText: Texts.l("Roll back")
        confirmName: "confirmRollbackButton"
        cancelName: "cancelRollbackButton"
        onConfirmed: rescueModel.confirmRollback()
        onClosed: rescueModel.cancelRollback()
    }
    Connections {
        target: rescueModel
        function onChanged() {
            if (rescueModel.rollbackConfirmSteps > 0 && !rollbackDialog.visible)
                rollbackDialog.open()
        }
    }
}
