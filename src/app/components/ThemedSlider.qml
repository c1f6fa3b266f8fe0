import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A horizontal slider: a thin rail with the part before the knob in the
// accent colour, a white knob with a soft edge that reads on both designs,
// and the focus ring round the knob. Left and Right (Up and Down) move it a
// step as the template does, emitting moved().
T.Slider {
    id: control

    property color railColor: Theme.switchTrackOff

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitHandleHeight + topPadding + bottomPadding)
    padding: 4
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.role: Accessible.Slider

    handle: Rectangle {
        objectName: "sliderKnob"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 7
        color: control.pressed ? Qt.rgba(0.88, 0.88, 0.9, 1) : control.hovered ? Qt.rgba(0.96, 0.96, 0.97, 1) : "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, control.hovered ? 0.3 : 0.18)
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
        }
    }

    background: Rectangle {
        objectName: "sliderRail"
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 120
        implicitHeight: 4
        width: control.availableWidth
        height: implicitHeight
        radius: 2
        color: control.railColor
        Rectangle {
            objectName: "sliderPlayed"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: parent.radius
            color: Theme.accentColor
        }
    }
}
