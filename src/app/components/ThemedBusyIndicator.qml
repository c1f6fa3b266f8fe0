pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// The app's spinner: eight spokes fading round a circle, turning while
// `running`, in the secondary text colour (readable in both designs) or the
// `color` a screen gives (white on an accent fill or a dark overlay). It fades
// out when it stops. The wheel fills the size a screen gives (no padding unless
// it sets one).
T.BusyIndicator {
    id: control

    property color color: Theme.secondaryText
    // The wheel's diameter.
    readonly property real wheel: Math.min(availableWidth, availableHeight)

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    Accessible.role: Accessible.Animation

    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        // The turning wheel (no id: the content item is deferred).
        Item {
            anchors.centerIn: parent
            width: control.wheel
            height: control.wheel
            opacity: control.running ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { OpacityAnimator { duration: 200 } }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: control.running && control.visible
            }
            Repeater {
                model: 8
                Rectangle {
                    required property int index
                    readonly property real angle: index * 45
                    readonly property real reach: control.wheel * 0.33
                    width: Math.max(1.5, control.wheel * 0.1)
                    height: control.wheel * 0.28
                    radius: width / 2
                    x: control.wheel / 2 + reach * Math.sin(angle * Math.PI / 180) - width / 2
                    y: control.wheel / 2 - reach * Math.cos(angle * Math.PI / 180) - height / 2
                    rotation: angle
                    color: control.color
                    // The leading spoke is the strongest; those behind it fade.
                    opacity: 0.2 + 0.8 * index / 7
                }
            }
        }
    }
}
