import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// One entry of a ThemedMenu: a check mark when checked, an optional icon, the
// label, and its key at the right edge when it has one; white on the accent colour
// while highlighted (hovered or reached by the keyboard); red when it destroys
// something; faded when disabled.
T.MenuItem {
    id: control

    property string symbol
    property bool destructive: false
    // The key that does the same from anywhere ("Ctrl+Q"); shown only.
    property string shortcutText
    readonly property color labelColor: highlighted && enabled ? "white"
                                      : destructive ? Theme.redText : Theme.text

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding
                            + (key.visible ? 24 + key.implicitWidth : 0))
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 26
    rightPadding: subMenu ? 26 : 12
    verticalPadding: 4
    spacing: 6
    font: Theme.body
    hoverEnabled: true
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    // A choice closes the whole menu, submenus and the menus above them, before it
    // is acted on: a handler that rebuilds the menu's items (a picker's list) takes
    // the item out of its menu, and with it the menu's own closing of the chain. An
    // item that holds a submenu opens it instead.
    onTriggered: if (control.menu && !control.subMenu) control.menu.dismiss()

    indicator: Icon {
        x: 8
        y: (control.height - height) / 2
        visible: control.checked
        name: "checkmark"
        size: 12
        color: control.labelColor
    }

    arrow: Icon {
        x: control.width - width - 8
        y: (control.height - height) / 2
        visible: control.subMenu !== null
        name: "chevron.right"
        size: 10
        color: control.labelColor
    }

    contentItem: Row {
        spacing: control.spacing
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== ""
            name: control.symbol
            size: 14
            color: control.labelColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.labelColor
        }
    }

    Text {
        id: key
        x: control.width - control.rightPadding - width
        anchors.verticalCenter: parent.verticalCenter
        visible: control.shortcutText !== ""
        text: control.shortcutText
        textFormat: Text.PlainText
        font: control.font
        color: control.highlighted && control.enabled ? "white" : Theme.secondaryText
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 5
        color: control.highlighted && control.enabled ? Theme.accentColor : "transparent"
    }
}
