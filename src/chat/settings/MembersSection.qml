pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.Chat

// The people of the conversation: "Members & roles" for a group (every member
// with a role picker, then "Add members"), "Participants" otherwise (the human
// members with their presence). Removing a member asks for no confirmation.
SettingsGroup {
    id: section

    required property ChatSettingsController controller
    readonly property bool groupMode: section.controller.isGroup

    footer: !section.groupMode && rows.count === 1 ? Texts.l("Only you are in this conversation now.") : ""

    Column {
        width: parent ? parent.width : 0
        spacing: 6
        Repeater {
            id: rows
            model: section.controller.members
            delegate: MemberRow {
                participant: !section.groupMode
                objectName: "member:" + username
                onRemoveRequested: section.controller.removeMember(userId)
                onMenuRequested: (anchor, atX, atY) => {
                    rowMenu.userId = userId
                    rowMenu.popup(anchor, atX, atY)
                }
                onRoleMenuRequested: anchor => {
                    roleMenu.userId = userId
                    roleMenu.role = role
                    roleMenu.popup(anchor, anchor.width - roleMenu.width, anchor.height)
                }
            }
        }
    }
    ActionRow {
        objectName: "addMembersButton"
        visible: section.groupMode
        title: qsTr("Add members")
        icon: "person.badge.plus"
        onActivated: section.controller.showAddMembers = true
    }

    ThemedMenu {
        id: rowMenu
        objectName: "memberMenu"
        property var userId
        width: 250
        ThemedMenuItem {
            objectName: "removeFromConversation"
            text: qsTr("Remove from conversation")
            symbol: "person.badge.minus"
            destructive: true
            onTriggered: section.controller.removeMember(rowMenu.userId)
        }
    }
    // The three roles, labelled with their raw values; the store's role is checked.
    ThemedMenu {
        id: roleMenu
        objectName: "roleMenu"
        property var userId
        property string role
        Instantiator {
            model: ["Owner", "Admin", "User"]
            delegate: ThemedMenuItem {
                required property string modelData
                objectName: "role:" + modelData
                text: modelData
                checkable: true
                checked: roleMenu.role === modelData
                onTriggered: {
                    // The picker keeps showing the store's role until the reload.
                    checked = Qt.binding(() => roleMenu.role === modelData)
                    section.controller.setRole(roleMenu.userId, modelData)
                }
            }
            onObjectAdded: (index, object) => roleMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => roleMenu.removeItem(object)
        }
    }
}
