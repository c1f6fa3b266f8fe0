pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Chat

// One conversation's screen: the column (header, timeline, bars, compose area)
// and, when docked, this conversation's website preview or else its settings
// beside it.
ChatBackground {
    id: root

    required property var chatId
    property string title
    readonly property ChatViewModel vm: chatVm
    // The page the docked preview shows, given `url`, `name` and `chatId`.
    property url previewPage: "qrc:/Velloran/WebPreview/WebPreviewSheet.qml"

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
        width: chatVm.docked ? Math.min(420, root.width / 2) : root.width
        Behavior on width {
            enabled: chatVm.appeared
            NumberAnimation { duration: 280; easing.type: Easing.InOutQuad }
        }

        DockedChatBar {
            id: dockedBar
            objectName: "dockedBar"
            visible: chatVm.docked
            height: visible ? implicitHeight : 0
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            vm: chatVm
        }
        ChatHeader {
            id: header
            anchors.top: dockedBar.bottom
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
        PinnedBar {
            objectName: "pinnedBar"
            anchors.top: timeline.top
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

    Rectangle {
        id: panelDivider
        visible: chatVm.docked
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: column.right
        width: 1
        color: Theme.divider
    }
    // The preview is rebuilt for every new request; it wins over the settings.
    Repeater {
        model: chatVm.previewShown ? [chatVm.previewKey] : []
        delegate: PreviewSlot {
            objectName: "previewSlot"
            x: panelDivider.x + 1
            width: root.width - x
            height: root.height
            url: chatVm.previewUrl
            name: chatVm.previewName
            chatId: chatVm.chatId
            pageSource: root.previewPage
            onClose: chatVm.closePreview()
        }
    }
    SettingsSlot {
        objectName: "settingsSlot"
        visible: chatVm.settingsShown && !chatVm.previewShown
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: panelDivider.right
        anchors.right: parent.right
        chatId: chatVm.chatId
        shown: chatVm.settingsShown
        onClose: chatVm.closeSettings()
    }
}
