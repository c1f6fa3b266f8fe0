import QtQuick
import Velloran.Components
import Velloran.Chat

// The extra server the conversation lives on: whether its last connection
// attempt succeeded, its name (with a lock when pinned) and address, and the
// removal of its connection from this device (behind the sheet's dialog).
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: qsTr("Server")
    footer: qsTr("This conversation lives on its own server. Removing the connection takes every conversation from that server off this device — nothing is deleted on the server itself.")

    Row {
        objectName: "serverStatusRow"
        width: parent ? parent.width : 0
        spacing: 10
        Rectangle {
            objectName: "serverDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            radius: 4.5
            color: section.controller.serverReachable ? Theme.green : Theme.red
        }
        Column {
            spacing: 2
            Row {
                spacing: 4
                Text {
                    objectName: "serverName"
                    text: section.controller.serverName
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.text
                }
                Icon {
                    objectName: "serverLock"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: section.controller.serverLocked
                    name: "lock.fill"
                    size: 10
                    color: Theme.green
                }
            }
            Text {
                objectName: "serverCaption"
                text: section.controller.serverCaption
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
    FocusableRow {
        objectName: "removeServerButton"
        width: parent ? parent.width : 0
        implicitHeight: 22
        Accessible.name: removeText.text
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                name: "bolt.slash"
                size: 16
                color: Theme.red
            }
            Text {
                id: removeText
                text: qsTr("Remove connection to this server")
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.redText
            }
        }
        onActivated: section.controller.confirmRemoveServer = true
    }
}
