pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components

// One person of the conversation: the avatar with the presence dot, the name
// (and, for participants, the presence line), the group role on the trailing
// side. A member that is neither the user nor a bot can be removed through the
// right-click menu or a trailing swipe.
ThemedSwipeDelegate {
    id: row

    required property var userId
    required property string username
    required property url avatarUrl
    required property string role
    required property string presenceLine
    required property bool connected
    required property bool removable
    required property bool isMe
    // Participants: " (you)" on the user's own row and the presence line.
    property bool participant: false

    signal removeRequested()
    // The right-click menu's place: an item and a point in it.
    signal menuRequested(Item anchor, real atX, real atY)
    signal roleMenuRequested(Item anchor)

    width: parent ? parent.width : 0
    padding: 0
    topPadding: 2
    bottomPadding: 2
    swipe.enabled: row.removable
    clip: true
    // A swipe only reveals "Remove": a full swipe does not remove by itself.
    swipe.right: Rectangle {
        objectName: "swipeRemove"
        anchors.right: parent ? parent.right : undefined
        height: row.height
        width: removeLabel.implicitWidth + 24
        radius: 6
        color: Theme.red
        Row {
            id: removeLabel
            anchors.centerIn: parent
            spacing: 4
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "person.badge.minus"
                size: 14
                color: "white"
            }
            Text {
                text: qsTr("Remove")
                textFormat: Text.PlainText
                font: Theme.callout
                color: "white"
            }
        }
        SwipeDelegate.onClicked: {
            row.swipe.close()
            row.removeRequested()
        }
    }
    // Clear at rest (the card shows through); opaque while swiped, over "Remove".
    background: Rectangle {
        color: row.swipe.position === 0 ? "transparent" : Theme.panel
    }

    contentItem: Content { // qmllint disable
        id: rowContent
        owner: row
    }
    // The row takes every press itself, so a drag that starts over the role
    // still swipes; a click there opens the role menu.
    onClicked: {
        const picker = rowContent.picker
        if (row.swipe.position === 0 && picker.visible && picker.contains(row.mapToItem(picker, row.pressX, row.pressY)))
            row.roleMenuRequested(picker)
    }

    RightClickCatcher {
        id: catcher
        objectName: "memberRightClick"
        anchors.fill: parent
        onRightClicked: if (row.removable) row.menuRequested(catcher, catcher.mouseX, catcher.mouseY)
    }

    // The row's content: an inline component, so its ids stay its own.
    component Content: Item {
        id: content
        required property var owner
        readonly property Item picker: roleButton

        implicitHeight: Math.max(avatar.height, texts.implicitHeight)

        AvatarView {
            id: avatar
            objectName: "memberAvatar"
            anchors.verticalCenter: parent.verticalCenter
            name: content.owner.username
            size: 28
            url: content.owner.avatarUrl
            PresenceDot {
                objectName: "memberDot"
                online: content.owner.connected
                size: 9
                ringWidth: 1.5
                ringColor: "white"
            }
        }
        Column {
            id: texts
            anchors.left: avatar.right
            anchors.leftMargin: 8
            anchors.right: roleButton.visible ? roleButton.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "memberName"
                width: parent.width
                text: content.owner.username + (content.owner.participant && content.owner.isMe ? " (you)" : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.body
                color: Theme.text
            }
            Text {
                objectName: "memberPresence"
                visible: content.owner.participant
                width: parent.width
                text: content.owner.presenceLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.caption
                color: content.owner.connected ? Theme.greenText : Theme.secondaryText
            }
        }
        Item {
            id: roleButton
            objectName: "rolePicker"
            visible: !content.owner.participant
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: roleRow.implicitWidth
            implicitHeight: 22
            width: implicitWidth
            height: implicitHeight
            Accessible.role: Accessible.ComboBox
            Accessible.name: qsTr("Role")
            Accessible.onPressAction: content.owner.roleMenuRequested(roleButton)
            Row {
                id: roleRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    objectName: "roleValue"
                    text: content.owner.role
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
        }
    }
}
