import QtQuick
import Velloran.Components

// A user's or group's avatar: a circle in the sender colour of the name with
// its initials (or the group symbol), and the picture over it once loaded.
Item {
    id: root

    property string name
    property bool isGroup: false
    property real size: 44
    property url url

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.senderColor(root.name)
        antialiasing: true
    }

    Text {
        objectName: "initials"
        anchors.centerIn: parent
        visible: !root.isGroup
        text: Theme.avatarInitials(root.name)
        color: "white"
        font.pixelSize: Math.max(1, Math.round(0.4 * root.size))
        font.weight: Font.DemiBold
        textFormat: Text.PlainText
    }

    Icon {
        objectName: "groupSymbol"
        anchors.centerIn: parent
        visible: root.isGroup
        name: "person.2.fill"
        size: 0.5 * root.size
        color: "white"
    }

    AvatarImage {
        objectName: "picture"
        anchors.fill: parent
        source: root.url
    }
}
