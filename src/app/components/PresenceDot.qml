import QtQuick
import Velloran.Components

// The online dot: a green circle with a 2-point inner ring, flush with the
// bottom-right corner of its parent, its ring `ringWidth` wide; nothing when offline.
Rectangle {
    id: root

    property bool online: false
    property real size: 12
    property color ringColor: Theme.panel
    property real ringWidth: 2

    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    visible: online
    width: size
    height: size
    radius: size / 2
    color: Theme.green
    border.width: ringWidth
    border.color: ringColor
}
