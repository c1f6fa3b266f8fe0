pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components

// A row of checkable segments, one of them chosen; `activated` names the
// segment the user picked.
Rectangle {
    id: picker

    property var options: []
    property string current
    property string title
    signal activated(string value)

    implicitHeight: 28
    implicitWidth: segments.implicitWidth + 4
    radius: 8
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    Accessible.name: title

    Row {
        id: segments
        x: 2
        y: 2
        height: picker.height - 4
        Repeater {
            model: picker.options
            delegate: ThemedButton {
                id: segment
                required property string modelData
                objectName: "segment_" + modelData
                width: (picker.width - 4) / Math.max(1, picker.options.length)
                height: segments.height
                checkable: true
                checked: picker.current === modelData
                ringGap: 0
                Accessible.name: modelData
                onClicked: picker.activated(modelData)
                background: Rectangle {
                    radius: 6
                    color: segment.checked ? Theme.panel : "transparent"
                }
                contentItem: Text {
                    text: segment.modelData
                    textFormat: Text.PlainText
                    font: Theme.callout
                    color: Theme.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
