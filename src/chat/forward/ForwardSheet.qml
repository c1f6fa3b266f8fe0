pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.Chat

// Forwards one message to Saved Messages, another conversation or a contact.
// One tap forwards; the sheet then asks to close (`dismissed`), and a
// successful forward has selected the destination. Nothing presents it yet.
Rectangle {
    id: sheet
    objectName: "forwardSheet"

    required property var messageId
    required property var chatId
    signal dismissed()

    implicitWidth: 340
    implicitHeight: 440
    color: Theme.panel

    ForwardController {
        id: controller
        store: Store
        messageId: sheet.messageId
        chatId: sheet.chatId
        onDismissRequested: sheet.dismissed()
    }

    component DestinationRow: AbstractButton {
        id: row
        property string title
        property bool isGroup: false
        property url avatarUrl
        property bool saved: false
        topPadding: 4
        bottomPadding: 4
        leftPadding: 16
        rightPadding: 16
        Accessible.role: Accessible.ListItem
        Accessible.name: title
        Accessible.onPressAction: clicked()
        background: Rectangle { color: row.hovered ? Theme.selection : "transparent" }
        contentItem: Row {
            spacing: 14
            AvatarView {
                visible: !row.saved
                anchors.verticalCenter: parent.verticalCenter
                name: row.title
                isGroup: row.isGroup
                size: 40
                url: row.avatarUrl
            }
            Rectangle {
                visible: row.saved
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 20
                color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.18)
                Icon { anchors.centerIn: parent; name: "bookmark.fill"; size: 20; color: Theme.accentColor }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.text
                elide: Text.ElideRight
                width: row.availableWidth - 54
            }
        }
        FocusRing {
            shown: row.visualFocus
        }
    }

    component SectionHeader: Item {
        id: header
        property string text
        width: list.width
        height: visible ? label.implicitHeight : 0
        Text {
            id: label
            leftPadding: 16
            topPadding: 12
            bottomPadding: 4
            text: header.text
            textFormat: Text.PlainText
            font: Theme.footnote
            color: Theme.secondaryText
        }
    }

    Item {
        id: titleBar
        width: parent.width
        height: 48
        enabled: !controller.busy
        AbstractButton {
            id: focusable1
            objectName: "forwardCancel"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: qsTr("Cancel")
            contentItem: Text {
                text: qsTr("Cancel")
                font: Theme.body
                color: Theme.accentText
            }
            onClicked: sheet.dismissed()
            FocusRing {
                shown: focusable1.visualFocus
            }
        }
        Text {
            objectName: "forwardTitle"
            anchors.centerIn: parent
            text: qsTr("Forward to…")
            font: Theme.headline
            color: Theme.text
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
    }

    ListView {
        id: list
        objectName: "forwardList"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        enabled: !controller.busy
        boundsBehavior: Flickable.StopAtBounds
        model: ObjectModel {
            DestinationRow {
                objectName: "forwardSavedRow"
                width: list.width
                saved: true
                title: qsTr("Saved Messages")
                onClicked: controller.forwardToSaved()
            }
            SectionHeader {
                objectName: "forwardChatsHeader"
                visible: controller.chats.length > 0
                text: qsTr("Conversations")
            }
            Column {
                width: list.width
                Repeater {
                    model: controller.chats
                    DestinationRow {
                        required property var modelData
                        objectName: "forwardChat_" + modelData.id
                        width: list.width
                        title: modelData.title
                        isGroup: modelData.isGroup
                        avatarUrl: modelData.avatarUrl
                        onClicked: controller.forwardToChat(modelData.id)
                    }
                }
            }
            SectionHeader {
                objectName: "forwardContactsHeader"
                visible: controller.contacts.length > 0
                text: qsTr("Contacts")
            }
            Column {
                width: list.width
                Repeater {
                    model: controller.contacts
                    DestinationRow {
                        required property var modelData
                        objectName: "forwardContact_" + modelData.id
                        width: list.width
                        title: modelData.title
                        avatarUrl: modelData.avatarUrl
                        onClicked: controller.forwardToUser(modelData.id)
                    }
                }
            }
        }
    }

    Column {
        objectName: "forwardEmpty"
        visible: controller.isEmpty
        enabled: !controller.busy
        anchors.centerIn: list
        width: Math.min(parent.width - 40, 300)
        spacing: 8
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "arrowshape.turn.up.right.slash"
            size: 40
            color: Theme.secondaryText
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Nowhere to forward")
            font: Theme.title2
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Start a conversation first, then forward here.")
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
