import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.Chat

// The bubble's popover: one "Copy" row when the message has copyable text,
// nothing otherwise. A row closes the popover before it acts.
Popup {
    id: menu
    objectName: "bubbleMenu"

    property bool hasCopyableText: false
    property string copyableText: ""

    padding: 8
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: 10
        color: Theme.panel
        border.width: 0.5
        border.color: Theme.divider
    }

    contentItem: Column {
        spacing: 2
        MenuRow {
            objectName: "copyMenuRow"
            visible: menu.hasCopyableText
            symbol: "doc.on.doc"
            title: "Copy"
            onTriggered: {
                menu.close()
                BubbleActions.copyText(menu.copyableText)
            }
        }
    }

    component MenuRow: MouseArea {
        id: row
        property string symbol
        property string title
        signal triggered()
        implicitWidth: rowContent.implicitWidth + 16
        implicitHeight: rowContent.implicitHeight + 14
        width: Math.max(implicitWidth, 140)
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.triggered()
        Accessible.role: Accessible.MenuItem
        Accessible.name: row.title
        Accessible.onPressAction: row.triggered()
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: row.containsMouse ? Theme.selection : "transparent"
        }
        Row {
            id: rowContent
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                width: 20
                height: 16
                Icon {
                    anchors.centerIn: parent
                    name: row.symbol
                    size: 14
                    color: Theme.text
                }
            }
            Text {
                text: row.title
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.text
            }
        }
    }
}
