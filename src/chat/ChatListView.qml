pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components

// The conversation list: a row per conversation; a click selects it.
FocusScope {
    id: root

    // The selected conversation id (undefined: none); written on a click.
    property var selection
    signal selected(var chatId)

    Rectangle { anchors.fill: parent; color: Theme.panel }

    ListView {
        id: list
        objectName: "chatList"
        anchors.fill: parent
        focus: true
        clip: true
        keyNavigationEnabled: true
        model: Store.chatListModel
        delegate: Item {
            id: row
            required property var chatId
            required property string title
            required property url avatarUrl
            required property bool isGroup
            width: ListView.view.width
            height: 52
            Accessible.role: Accessible.ListItem
            Accessible.name: title
            Accessible.onPressAction: root.selected(chatId)

            Rectangle {
                anchors.fill: parent
                color: Theme.accentColor
                opacity: row.chatId === root.selection ? 0.18 : 0
            }
            AvatarView {
                id: avatar
                x: Theme.rowInsetLeading
                anchors.verticalCenter: parent.verticalCenter
                size: 36
                name: row.title
                isGroup: row.isGroup
                url: row.avatarUrl
            }
            Text {
                anchors.left: avatar.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: Theme.rowInsetTrailing
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.headline
                color: Theme.text
            }
            TapHandler { onTapped: root.selected(row.chatId) }
        }
    }
}
