pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Usage

// One Claude account: its title, the machines holding it, the conversations
// running on it and its usage windows.
ColumnLayout {
    id: section

    required property UsageModel usage
    required property string accountId
    required property string title
    required property string email
    required property bool hasUsage
    required property var windows
    required property UsageMachineList machines
    required property UsageChatList chats

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Icon {
            name: "person.crop.circle.fill"
            size: 20
            color: Theme.accentColor
        }
        TextInput {
            objectName: "sectionTitle"
            Layout.fillWidth: true
            text: section.title
            readOnly: true
            selectByMouse: true
            clip: true
            font.family: Theme.subheadline.family
            font.pixelSize: Theme.subheadline.pixelSize
            font.weight: Font.DemiBold
            color: Theme.text
            activeFocusOnTab: false
        }
    }

    Repeater {
        model: section.machines
        delegate: MachineRow {
            id: machine
            objectName: "machineRow"
            Layout.fillWidth: true
            onClicked: section.usage.manage(machine.serverId, section.email)
        }
    }

    Repeater {
        model: section.chats
        delegate: ConversationMoveRow {
            id: conversation
            objectName: "chatRow"
            Layout.fillWidth: true
            sectionEmail: section.email
            onMenuOpening: conversation.targets = section.usage.moveTargets(section.email)
            enabled: !section.usage.moving
            moving: section.usage.movingChat === conversation.chatId
            onMoveRequested: (id, email) => section.usage.move(id, email)
            onAddAccountRequested: section.usage.addingAccount = true
        }
    }

    Text {
        objectName: "noUsage"
        visible: !section.hasUsage
        text: Texts.l("No usage reported yet for this account.")
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
    }

    Repeater {
        model: section.windows
        delegate: UsageWindowCard {
            id: windowCard
            required property var modelData
            objectName: "usageCard"
            Layout.fillWidth: true
            title: windowCard.modelData.title
            shortName: windowCard.modelData.short
            window: windowCard.modelData.window
            utilization: windowCard.modelData.utilization
            resetsAt: windowCard.modelData.resetsAt
            now: section.usage.now
        }
    }
}
