import QtQuick
import Velloran.Components

// The full-width accent button of the sign-in and join screens: its label in
// white, or a white spinner (with `busyText` beside it, when given) on the accent
// colour while its work runs. Faded while it cannot be pressed (not while it is busy).
ThemedButton {
    id: control

    property string label
    property bool busy: false
    property string fillName
    property string spinnerName
    property real spinnerSize: 20
    property string busyText

    kind: ThemedButton.Accent
    text: label
    font: Theme.headline
    implicitHeight: 34
    backgroundName: fillName
    opacity: enabled || busy ? 1 : Theme.disabledOpacity
    contentItem: Item {
        // The label below (no id: the content item is deferred).
        implicitWidth: children[0].implicitWidth
        implicitHeight: 20
        Text {
            anchors.centerIn: parent
            visible: !control.busy
            text: control.label
            textFormat: Text.PlainText
            font: control.font
            color: "white"
        }
        Row {
            anchors.centerIn: parent
            visible: control.busy
            spacing: 8
            ThemedBusyIndicator {
                objectName: control.spinnerName
                anchors.verticalCenter: parent.verticalCenter
                width: control.spinnerSize
                height: control.spinnerSize
                running: control.busy
                visible: control.busy
                // White shows on the accent fill.
                color: "white"
            }
            Text {
                objectName: control.spinnerName === "" ? "" : control.spinnerName + "Text"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.busyText !== ""
                text: control.busyText
                textFormat: Text.PlainText
                font: Theme.headline
                color: "white"
            }
        }
    }
}
