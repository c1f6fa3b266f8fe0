import QtQuick
import Velloran.Components

// Another user's profile.
FocusScope {
    id: root

    property string userName

    implicitWidth: 360
    implicitHeight: 240

    AppBackground { anchors.fill: parent }
    Column {
        anchors.centerIn: parent
        spacing: 12
        AvatarView {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.userName
            size: 72
        }
        Text {
            objectName: "profileName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.userName
            textFormat: Text.PlainText
            font: Theme.title2
            color: Theme.text
        }
    }
}
