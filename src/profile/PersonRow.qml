import QtQuick
import Velloran.Components
import Velloran.Profile

// One person of the people list: avatar with presence dot, the name and the
// second line (green "Online", the address or the last-seen text). The whole
// row takes clicks.
Item {
    id: row
    objectName: "personRow"

    required property var userId
    required property string username
    required property url avatarUrl
    required property bool online
    required property string secondLine
    required property int secondKind

    signal clicked()

    implicitHeight: 42 + 8 + 8
    Accessible.role: Accessible.ListItem
    Accessible.name: row.username
    Accessible.onPressAction: row.clicked()

    AvatarView {
        id: avatar
        x: 16
        y: 8
        size: 42
        name: row.username
        url: row.avatarUrl
        PresenceDot {
            objectName: "personDot"
            online: row.online
        }
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: avatar.verticalCenter
        spacing: 1
        Text {
            objectName: "personName"
            width: parent.width
            text: row.username
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "personSecond"
            width: parent.width
            visible: row.secondKind !== PeopleModel.NoLine
            text: row.secondKind === PeopleModel.Online ? qsTr("Online") : row.secondLine
            textFormat: Text.PlainText
            font: Theme.caption
            color: row.secondKind === PeopleModel.Online ? Theme.greenText : Theme.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    TapHandler {
        onTapped: row.clicked()
    }
}
