import QtQuick
import Velloran.Components

// One accent choice: a 32-point circle in its colour, the white checkmark
// while it is the chosen one, and a faint ring.
Item {
    id: swatch

    property string raw
    property color colour
    property bool chosen: false
    signal picked(string raw)

    implicitWidth: 32
    implicitHeight: 32
    Accessible.role: Accessible.Button
    Accessible.name: raw
    Accessible.onPressAction: swatch.picked(swatch.raw)

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: swatch.colour
        antialiasing: true
    }
    Icon {
        objectName: "swatchCheck"
        anchors.centerIn: parent
        visible: swatch.chosen
        name: "checkmark"
        size: 14
        color: "white"
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.15)
        antialiasing: true
    }
    TapHandler { onTapped: swatch.picked(swatch.raw) }
}
