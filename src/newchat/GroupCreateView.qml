pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components
import Velloran.NewChat

// Naming a group and ticking its members among the known users. "Cancel"
// closes through `cancelled`; a creation attempt always ends in
// `closeRequested`.
FocusScope {
    id: root

    // Return in the name field presses "Create".
    SheetKeys {
        target: root
        defaultButton: createButton
    }

    signal cancelled()
    signal closeRequested()

    implicitWidth: 440
    implicitHeight: 520

    GroupCreateModel {
        id: vm
        objectName: "groupCreateModel"
        store: Store
        onCloseRequested: root.closeRequested()
    }

    AppBackground { anchors.fill: parent }
    Component.onCompleted: Theme.applyPalette(root)

    Text {
        id: heading
        x: 16
        y: 16
        text: qsTr("New Group")
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.text
    }
    Rectangle {
        id: topDivider
        y: heading.y + heading.height + 16
        width: parent.width
        height: 1
        color: Theme.divider
    }

    Flickable {
        anchors.top: topDivider.bottom
        anchors.bottom: bottomDivider.top
        anchors.left: parent.left
        anchors.right: parent.right
        contentHeight: form.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: form
            x: 20
            y: 16
            width: parent.width - 40
            spacing: 6

            Text {
                text: qsTr("Group name")
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.secondaryText
                leftPadding: 12
            }
            ThemedTextField {
                id: titleField
                objectName: "groupTitleField"
                width: parent.width
                focus: true
                placeholderText: qsTr("Group name")
                Accessible.name: qsTr("Group name")
                text: vm.title
                color: Theme.text
                placeholderTextColor: Theme.tertiaryText
                onTextEdited: vm.title = text
            }
            Item { width: 1; height: 10 }
            Text {
                text: qsTr("Add members")
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.secondaryText
                leftPadding: 12
            }
            Rectangle {
                width: parent.width
                height: members.height
                radius: 10
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                clip: true
                ListView {
                    id: members
                    objectName: "memberList"
                    width: parent.width
                    height: contentHeight
                    interactive: false
                    model: vm.candidates
                    delegate: Item {
                        id: member
                        required property int index
                        required property var userId
                        required property string name
                        required property url avatarUrl
                        required property bool picked
                        objectName: "memberRow_" + name
                        width: ListView.view.width
                        height: 52
                        Accessible.role: Accessible.CheckBox
                        Accessible.name: name
                        Accessible.checked: picked
                        Accessible.onPressAction: vm.toggle(userId)

                        Row {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 14
                            AvatarView {
                                anchors.verticalCenter: parent.verticalCenter
                                name: member.name
                                size: 36
                                url: member.avatarUrl
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: member.name
                                textFormat: Text.PlainText
                                font: Theme.body
                                color: Theme.text
                            }
                        }
                        Icon {
                            objectName: "pickMark"
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: member.picked ? "checkmark.circle.fill" : "circle"
                            size: Theme.title3.pixelSize + 5
                            color: member.picked ? Theme.accentColor : Theme.secondaryText
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.leftMargin: 64
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 1
                            color: Theme.divider
                            visible: member.index < members.count - 1
                        }
                        TapHandler { onTapped: vm.toggle(member.userId) }
                    }
                }
            }
        }
    }

    Rectangle {
        id: bottomDivider
        anchors.bottom: buttons.top
        width: parent.width
        height: 1
        color: Theme.divider
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        padding: 16
        spacing: 10
        ThemedButton {
            objectName: "groupCancel"
            text: qsTr("Cancel")
            Accessible.name: text
            onClicked: root.cancelled()
        }
        AccentButton {
            id: createButton
            objectName: "groupCreate"
            width: 90
            label: qsTr("Create")
            enabled: vm.canCreate
            busy: vm.busy
            onClicked: vm.create()
        }
    }

    Keys.onEscapePressed: root.cancelled()
}
