pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components
import Velloran.Chat

// The agent session's settings: access level, effort, model, the Claude
// account with its menu, the account's usage and browser use.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: qsTr("Claude")
    footer: controller.hasMacTools
        ? qsTr("Access & effort apply to the next run; Chrome lets the session drive your browser. Moving the account restarts the Claude context — the visible history stays.")
        : qsTr("Access & effort apply to the next run. Moving the account restarts the Claude context — the visible history stays.")

    PickerRow {
        objectName: "permissionPicker"
        title: qsTr("Access level")
        icon: section.controller.permissionIcon
        items: section.controller.permissionItems
        itemPrefix: "permission"
        onChosen: value => section.controller.choosePermission(value)
    }
    PickerRow {
        objectName: "effortPicker"
        title: qsTr("Effort")
        icon: section.controller.effortIcon
        items: section.controller.effortItems
        itemPrefix: "effort"
        onChosen: value => section.controller.chooseEffort(value)
    }
    PickerRow {
        objectName: "modelPicker"
        title: qsTr("Model")
        icon: "cpu"
        items: section.controller.modelItems
        itemPrefix: "model"
        onChosen: value => section.controller.chooseModel(value)
    }

    Item {
        id: account
        objectName: "accountRow"
        width: parent.width
        implicitHeight: 22
        enabled: !section.controller.switchingAccount
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: Texts.l("Account")
        Accessible.onPressAction: account.openMenu()
        activeFocusOnTab: true
        Keys.onSpacePressed: account.openMenu()
        // Opened from the keyboard, the row gets the focus back when the menu closes.
        property bool focusAfterMenu: false
        function openMenu() {
            if (!account.enabled)
                return
            account.focusAfterMenu = account.activeFocus
            accountMenu.popup(account, account.width - accountMenu.width, account.height)
        }
        FocusRing {
            objectName: "focusRing"
            gap: 3
            shown: account.activeFocus
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                name: "person.crop.circle"
                size: 16
                color: Theme.text
            }
            Text {
                text: Texts.l("Account")
                font: Theme.body
                color: Theme.text
            }
        }
        ThemedBusyIndicator {
            objectName: "accountSpinner"
            visible: section.controller.switchingAccount
            running: visible
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
        }
        Row {
            visible: !section.controller.switchingAccount
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            TextMetrics {
                id: accountMetrics
                font: Theme.callout
                text: section.controller.accountLabel
            }
            Text {
                objectName: "accountLabel"
                width: Math.max(0, Math.min(Math.ceil(accountMetrics.advanceWidth) + 1, account.width - 110))
                text: section.controller.accountLabel
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                maximumLineCount: 1
                horizontalAlignment: Text.AlignRight
                font: Theme.callout
                color: Theme.secondaryText
            }
            Icon {
                id: chevron
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.up.chevron.down"
                size: 10
                color: Theme.tertiaryText
            }
        }
        TapHandler {
            onTapped: account.openMenu()
        }
        ThemedMenu {
            id: accountMenu
            objectName: "accountMenu"
            onClosed: if (account.focusAfterMenu) account.forceActiveFocus(Qt.TabFocusReason)
            Instantiator {
                model: section.controller.accountMenuItems
                delegate: ThemedMenuItem {
                    required property var modelData
                    objectName: modelData.add ? "addAccountItem" : "moveTo:" + modelData.email
                    text: modelData.text
                    symbol: modelData.icon
                    onTriggered: {
                        if (modelData.add)
                            section.controller.addingAccount = true
                        else
                            section.controller.moveToAccount(modelData.email)
                    }
                }
                onObjectAdded: (index, object) => accountMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => accountMenu.removeItem(object)
            }
        }
    }

    SettingsRow {
        objectName: "usageRow"
        visible: section.controller.usageLine !== ""
        title: Texts.l("Usage")
        icon: "gauge.with.needle"
        value: section.controller.usageLine
    }

    Item {
        objectName: "chromeRow"
        visible: section.controller.hasMacTools
        width: parent.width
        implicitHeight: chromeSwitch.implicitHeight
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                name: "globe"
                size: 16
                color: Theme.accentColor
            }
            Text {
                text: qsTr("Let Claude use Chrome")
                font: Theme.body
                color: Theme.text
            }
        }
        ThemedSwitch {
            id: chromeSwitch
            objectName: "chromeSwitch"
            anchors.right: parent.right
            checked: section.controller.chromeEnabled
            onToggled: {
                section.controller.setChrome(chromeSwitch.checked)
                chromeSwitch.checked = Qt.binding(() => section.controller.chromeEnabled)
            }
        }
    }
}
