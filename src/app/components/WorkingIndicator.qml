pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components

// The animated bars of a working agent: `barCount` capsules whose heights follow
// a sine wave travelling left to right, one cycle per second, each bar 0.69 rad
// behind its left neighbour. Its height is the frame height (16 unless set).
Item {
    id: root

    property color color: Theme.accentColor
    property int barCount: 5

    readonly property real barWidth: Math.max(2.5, 0.2 * height)
    readonly property real gap: Math.max(2, 0.16 * height)
    // Ticks only while the indicator is on screen.
    readonly property bool live: visible && opacity > 0 && Window.window !== null
    property bool clockHeld: false
    readonly property real t: clockHeld ? FrameClock.seconds : 0

    implicitHeight: 16
    implicitWidth: barCount * barWidth + Math.max(0, barCount - 1) * gap

    function holdClock(): void {
        if (live === clockHeld)
            return;
        clockHeld = live;
        if (live)
            FrameClock.acquire();
        else
            FrameClock.release();
    }
    onLiveChanged: holdClock()
    Component.onCompleted: holdClock()
    Component.onDestruction: {
        if (clockHeld) {
            clockHeld = false;
            FrameClock.release();
        }
    }

    Repeater {
        model: root.barCount
        Rectangle {
            required property int index
            readonly property real level: (Math.sin(2 * Math.PI * root.t - 0.69 * index) + 1) / 2
            x: index * (root.barWidth + root.gap)
            y: (root.height - height) / 2
            width: root.barWidth
            height: root.height * (0.28 + 0.72 * level)
            radius: width / 2
            gradient: Gradient {
                GradientStop { position: 0; color: root.color }
                GradientStop { position: 1; color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a * 0.4) }
            }
        }
    }
}
