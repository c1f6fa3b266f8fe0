import QtQuick
import Velloran.Components

// The keyboard focus ring: an accent outline just outside `target` (its parent,
// or a sibling such as a control's background), shown while `shown` (a
// control's `visualFocus`, or `activeFocus` for plain items). It takes its
// strength from its own parent: a ring inside a faint fill is as faint.
Rectangle {
    property bool shown: false
    property real gap: 2
    property Item target: parent

    objectName: "focusRing"

    anchors.fill: target
    anchors.margins: -gap - border.width
    radius: Math.max(0, ((target as Rectangle)?.radius ?? 4) + gap + border.width)
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
}
