import QtQuick
import QtQuick.Layouts
import Velloran.Components

// The model and effort of an agent conversation as a small tinted capsule,
// e.g. "Opus 4.8 high"; always at its full size, never elided.
Rectangle {
    id: root

    property string model
    property string effort: "medium"   // an effort's raw value: low, medium, high, xhigh, max

    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 2
    width: implicitWidth
    height: implicitHeight
    Layout.minimumWidth: implicitWidth
    Layout.maximumWidth: implicitWidth
    Layout.preferredWidth: implicitWidth
    radius: height / 2
    color: Theme.effortTint(effort)

    Text {
        id: label
        objectName: "badgeText"
        x: 5
        y: 1
        text: Texts.modelBadge(root.model, root.effort)
        textFormat: Text.PlainText
        font: Theme.modelBadge
        color: Theme.badgeText
    }
}
