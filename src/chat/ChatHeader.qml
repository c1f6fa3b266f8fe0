import QtQuick
import Velloran.Components
import Velloran.Chat

// The header row: avatar, title with the working spinner, subtitle. A click
// on any of them docks the settings panel.
Rectangle {
    id: header

    required property ChatViewModel vm

    implicitHeight: 56
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.85)

    Item {
        id: who
        objectName: "chatHeaderWho"
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: avatar.width + 10 + Math.max(titleRow.width, subtitleText.width)
        height: Math.max(avatar.height, titleRow.height + subtitleText.height)
        Accessible.role: Accessible.Button
        Accessible.name: header.vm.header.title
        Accessible.description: qsTr("Conversation settings")
        Accessible.onPressAction: header.vm.openSettings()

        AvatarView {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            size: 30
            name: header.vm.header.title
            isGroup: header.vm.header.isGroup
            url: header.vm.header.avatarUrl
        }
        Row {
            id: titleRow
            x: avatar.width + 10
            y: (parent.height - height - subtitleText.height) / 2
            spacing: 6
            Text {
                objectName: "chatTitle"
                width: Math.min(implicitWidth, header.width - 160)
                text: header.vm.header.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.headline
                color: Theme.text
            }
            ThemedBusyIndicator {
                objectName: "workingSpinner"
                visible: header.vm.bars.working
                running: visible
                width: 14
                height: 14
            }
        }
        Text {
            id: subtitleText
            objectName: "chatSubtitle"
            x: titleRow.x
            anchors.top: titleRow.bottom
            text: header.vm.header.subtitle
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
        TapHandler {
            onTapped: header.vm.openSettings()
        }
    }
    DeployChip {
        objectName: "deployChip"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        vm: header.vm
    }
}
