import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// An on/off switch: the accent colour's track when on, a grey track when off,
// a white knob with a soft edge that reads on both. An optional label sits
// before the track.
T.Switch {
    id: control

    // The track's object name (tests find the track by it).
    property string trackName: "switchTrack"

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 0
    spacing: 8
    font: Theme.body
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.disabledOpacity
    rightPadding: indicator.width + (text !== "" ? spacing : 0)
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked

    indicator: Rectangle {
        objectName: control.trackName
        x: control.width - width
        y: (control.height - height) / 2
        implicitWidth: 38
        implicitHeight: 22
        radius: 11
        color: control.checked ? Theme.accentColor : Theme.switchTrackOff
        Rectangle {
            objectName: "switchKnob"
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 18
            height: 18
            radius: 9
            // Hover and press show on the knob; the track keeps the exact accent colour.
            color: control.down ? Qt.rgba(0.88, 0.88, 0.9, 1) : control.hovered ? Qt.rgba(0.96, 0.96, 0.97, 1) : "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, control.hovered ? 0.22 : 0.12)
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
        }
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
