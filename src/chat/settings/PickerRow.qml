pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components

// A labelled choice: the current option's text and a menu of the options
// (maps {value, text, selected}); choosing one closes the menu and emits
// `chosen`. Tab reaches it; Space opens the menu.
Item {
    id: row

    property string title
    property string icon
    property var items: []
    property string itemPrefix
    signal chosen(string value)

    readonly property string currentText: {
        for (let i = 0; i < row.items.length; ++i)
            if (row.items[i].selected)
                return row.items[i].text
        return ""
    }

    width: parent ? parent.width : 0
    implicitHeight: 22
    Accessible.role: Accessible.ComboBox
    Accessible.name: row.title
    Accessible.onPressAction: row.openMenu()
    activeFocusOnTab: true
    Keys.onSpacePressed: row.openMenu()

    // Opened from the keyboard, the row gets the focus back when the menu closes.
    property bool focusAfterMenu: false
    function openMenu() {
        row.focusAfterMenu = row.activeFocus
        menu.popup(row, row.width - menu.width, row.height)
    }

    FocusRing {
        objectName: "focusRing"
        gap: 3
        shown: row.activeFocus
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
            objectName: "pickerIcon"
            name: row.icon
            size: 16
            color: Theme.accentColor
        }
        Text {
            text: row.title
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.text
        }
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "pickerValue"
            text: row.currentText
            textFormat: Text.PlainText
            font: Theme.callout
            color: Theme.secondaryText
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.up.chevron.down"
            size: 10
            color: Theme.tertiaryText
        }
    }
    TapHandler {
        onTapped: row.openMenu()
    }
    ThemedMenu {
        id: menu
        objectName: row.itemPrefix + "Menu"
        onClosed: if (row.focusAfterMenu) row.forceActiveFocus(Qt.TabFocusReason)
        Instantiator {
            model: row.items
            delegate: ThemedMenuItem {
                required property var modelData
                objectName: row.itemPrefix + ":" + modelData.value
                text: modelData.text
                checkable: true
                checked: modelData.selected
                onTriggered: row.chosen(modelData.value)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
