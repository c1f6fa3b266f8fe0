import QtQuick
import Velloran.Components

// The unread count on an accent capsule (no cap), then a blue dot while a
// deploy is unseen; takes no space when neither shows.
Row {
    id: root

    property int unread: 0
    property bool activeDeploy: false

    spacing: 8
    visible: unread > 0 || activeDeploy

    Rectangle {
        objectName: "unreadCapsule"
        visible: root.unread > 0
        width: count.implicitWidth + 14
        height: count.implicitHeight + 6
        radius: height / 2
        color: Theme.accentColor
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: count
            objectName: "unreadCount"
            anchors.centerIn: parent
            text: String(root.unread)
            textFormat: Text.PlainText
            font.family: Theme.caption2.family
            font.pixelSize: Theme.caption2.pixelSize
            font.bold: true
            color: "white"
        }
    }
    Rectangle {
        objectName: "deployDot"
        visible: root.activeDeploy
        width: 9
        height: 9
        radius: 4.5
        color: Theme.blue
        anchors.verticalCenter: parent.verticalCenter
    }
}
