import QtQuick
import Velloran.Components
import Velloran.Chat

// One conversation's screen: the column (header, timeline, bars, compose area)
// and, when docked, the settings panel beside it.
ChatBackground {
    id: root

    required property var chatId
    property string title
    readonly property ChatViewModel vm: chatVm
    readonly property bool settingsDocked: Store.chatSettingsDocked

    ChatViewModel {
        id: chatVm
        chatId: root.chatId
    }

    Item {
        id: column
        objectName: "conversationColumn"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: root.settingsDocked ? Math.min(420, root.width / 2) : root.width

        ChatHeader {
            id: header
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            vm: chatVm
        }
        Rectangle {
            id: topDivider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
        Timeline {
            id: timeline
            anchors.top: topDivider.bottom
            anchors.bottom: bars.top
            anchors.left: parent.left
            anchors.right: parent.right
            vm: chatVm
        }
        Column {
            id: bars
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right

            Rectangle { width: bars.width; height: 1; color: Theme.divider }
            IdleResetBar { width: bars.width; vm: chatVm }
            ContextBar { width: bars.width; vm: chatVm }
            BuildStatusBar { width: bars.width; vm: chatVm }
            AgentStatusBar { width: bars.width; vm: chatVm }
            BacklogBar { width: bars.width; vm: chatVm }
            ComposeFrame { width: bars.width; vm: chatVm }
        }
    }

    SettingsSlot {
        objectName: "settingsSlot"
        visible: root.settingsDocked
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: column.right
        anchors.right: parent.right
        title: chatVm.title
        onClose: chatVm.closeSettings()
    }
}
