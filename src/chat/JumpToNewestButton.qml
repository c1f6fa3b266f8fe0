import QtQuick
import Velloran.Components

// The round button that returns to the newest message.
Item {
    id: button

    property bool shown: false
    signal clicked()

    width: 40
    height: 40
    opacity: shown ? 1 : 0
    scale: shown ? 1 : 0.6
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    Accessible.role: Accessible.Button
    Accessible.name: "chevron.down"
    Accessible.onPressAction: button.clicked()

    Rectangle {
        // A soft shadow below the circle.
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.material
        border.width: 1
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
        Icon {
            anchors.centerIn: parent
            name: "chevron.down"
            size: 17
            color: Theme.text
        }
    }
    TapHandler {
        enabled: button.shown
        onTapped: button.clicked()
    }
}
