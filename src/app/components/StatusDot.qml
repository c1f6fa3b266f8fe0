import QtQuick

// A status light: a filled circle `diameter` across, with a soft ring of the
// same colour at 30 % opacity, `ring` wide, centred on its edge. The item's
// size is the circle's; the ring may reach past it. No ring when `ring` is 0.
Item {
    id: root

    property color color: "grey"
    property real diameter: 11
    property real ring: 4

    implicitWidth: diameter
    implicitHeight: diameter

    Rectangle {
        anchors.centerIn: parent
        width: root.diameter
        height: root.diameter
        radius: width / 2
        color: root.color
    }

    Rectangle {
        anchors.centerIn: parent
        visible: root.ring > 0
        width: root.diameter + root.ring
        height: root.diameter + root.ring
        radius: width / 2
        color: "transparent"
        border.width: root.ring
        border.color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.3)
    }
}
