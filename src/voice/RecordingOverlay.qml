import QtQuick
import Velloran.Components

// The full-window layer shown while a voice message is recorded. It takes
// every click so nothing underneath reacts meanwhile.
Rectangle {
    id: overlay
    color: Qt.rgba(0, 0, 0, 0.55)

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }
}
