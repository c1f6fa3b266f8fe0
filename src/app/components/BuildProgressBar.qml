import QtQuick
import Velloran.Components

// The thin progress line of a build or deploy: a known percent fills the track
// (at least 6 px, clamped to 0…100); a running build without a percent sweeps a
// segment left to right, again and again; otherwise only the track shows.
Item {
    id: root

    property var percent            // a number, or undefined when unknown
    property bool building: false
    property color color: Theme.accentColor

    readonly property bool hasPercent: typeof percent === "number" && isFinite(percent)
    readonly property bool indeterminate: !hasPercent && building

    implicitHeight: 3
    implicitWidth: 100
    clip: true

    Rectangle {
        objectName: "track"
        anchors.fill: parent
        radius: height / 2
        color: root.color
        opacity: 0.18
    }
    Rectangle {
        id: fill
        objectName: "fill"
        visible: !root.indeterminate
        height: root.height
        radius: height / 2
        color: root.color
        width: Math.max(root.hasPercent ? 6 : 0,
                        root.width * Math.min(100, Math.max(0, root.hasPercent ? root.percent : 0)) / 100)
        Behavior on width {
            NumberAnimation { duration: 500; easing.type: Easing.InOutQuad }
        }
    }
    Rectangle {
        id: segment
        objectName: "segment"
        visible: root.indeterminate
        width: 0.35 * root.width
        height: root.height
        radius: height / 2
        color: root.color
        x: -width
    }
    // Restarts from the left whenever the bar becomes indeterminate.
    NumberAnimation {
        target: segment
        property: "x"
        from: -segment.width
        to: root.width
        duration: 1100
        easing.type: Easing.InOutQuad
        loops: Animation.Infinite
        running: root.indeterminate && root.visible
    }
}
