import QtQuick
import Velloran.Components

// A day's label on a capsule, above the day's first message.
Item {
    id: sep

    required property string dayLabel

    implicitHeight: capsule.height + 12

    Rectangle {
        id: capsule
        anchors.centerIn: parent
        width: label.implicitWidth + 20
        height: label.implicitHeight + 6
        radius: height / 2
        color: Theme.bubbleIn
        Text {
            id: label
            objectName: "dayLabel"
            anchors.centerIn: parent
            text: sep.dayLabel
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption.pixelSize
            font.family: Theme.caption.family
            font.weight: Font.Medium
            color: Theme.secondaryText
        }
    }
}
