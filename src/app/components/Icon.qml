import QtQuick
import Velloran.Components

// One of the app's icons, drawn as a template in `color`, fitted into a
// size × size square.
Item {
    id: root

    property string name
    property real size: 20
    property color color: Theme.text

    implicitWidth: size
    implicitHeight: size

    // Drawn only while shown: most of a bubble's marks are hidden, and a hidden
    // icon builds no address and loads no image.
    Image {
        anchors.fill: parent
        source: root.name === "" || !root.visible ? "" : "image://icon/" + encodeURIComponent(root.name)
                                                         + "?color=" + encodeURIComponent(root.color.toString())
        sourceSize.width: Math.max(1, Math.ceil(root.width))
        sourceSize.height: Math.max(1, Math.ceil(root.height))
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
