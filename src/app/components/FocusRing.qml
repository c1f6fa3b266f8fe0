import QtQuick
import Velloran.Components

// The keyboard focus ring: an accent outline just outside its parent, shown
// while `shown` (a control's `visualFocus`, or `activeFocus` for plain items).
Rectangle {
    property bool shown: false
    property real gap: 2

    objectName: "focusRing"

    anchors.fill: parent
    anchors.margins: -gap - border.width
    radius: ((parent as Rectangle)?.radius ?? 4) + gap + border.width
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
}
