pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// Adds people to a group: the known users of its server who are not in it yet,
// ticked and added with one request. Every exit closes it (`finished`).
FocusScope {
    id: root

    required property double chatId
    required property var existingMemberIds
    signal finished()

    implicitWidth: 340
    implicitHeight: 440

    AddMembersModel {
        id: vm
        objectName: "addMembersModel"
        store: Store
        chatId: root.chatId
        existingMemberIds: root.existingMemberIds
        onFinished: root.finished()
    }

    Keys.onEscapePressed: root.finished()

    AppBackground { anchors.fill: parent }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44
        color: Theme.panel

        ThemedButton {
            objectName: "cancelButton"
            kind: ThemedButton.Link
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Cancel")
            Accessible.name: text
            font: Theme.body
            onClicked: root.finished()
        }
        Text {
            anchors.centerIn: parent
            text: qsTr("Add members")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        ThemedButton {
            objectName: "addButton"
            kind: ThemedButton.Link
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            enabled: vm.canAdd
            text: qsTr("Add")
            Accessible.name: text
            font: Theme.headline
            onClicked: vm.add()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }

    EmptyContent {
        objectName: "everyoneHere"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: vm.empty
        symbol: "person.2.fill"
        title: qsTr("Everyone's already here")
        description: qsTr("All your contacts are already in this group.")
    }

    ListView {
        id: list
        objectName: "candidateList"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !vm.empty
        focus: true
        activeFocusOnTab: true
        clip: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        model: vm
        ScrollBar.vertical: ThemedScrollBar {}
        Keys.onSpacePressed: vm.toggle(list.currentIndex)
        Keys.onReturnPressed: vm.toggle(list.currentIndex)

        delegate: Rectangle {
            id: row
            objectName: "candidateRow"
            required property int index
            required property string name
            required property url avatarUrl
            required property bool picked

            width: list.width
            height: 54
            color: ListView.isCurrentItem && list.activeFocus ? Theme.selection : "transparent"
            Accessible.role: Accessible.CheckBox
            Accessible.name: row.name
            Accessible.checked: row.picked
            Accessible.onPressAction: vm.toggle(row.index)

            AvatarView {
                id: avatar
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                size: 38
                name: row.name
                url: row.avatarUrl
            }
            Text {
                anchors.left: avatar.right
                anchors.leftMargin: 14
                anchors.right: tick.left
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.body
                color: Theme.text
            }
            Icon {
                id: tick
                objectName: "tick"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                name: row.picked ? "checkmark.circle.fill" : "circle"
                color: row.picked ? Theme.accentColor : Theme.secondaryText
            }
            TapHandler { onTapped: vm.toggle(row.index) }
        }
    }
    // Over the list's edge, inside the sheet.
    FocusRing {
        anchors.fill: list
        gap: -2
        shown: list.activeFocus
    }
}
