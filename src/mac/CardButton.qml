import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A full-width button of the Mac panel's cards: an icon and a bold label in
// `tint` on a faint tint, or white on a full tint when `prominent`.
ThemedButton {
    id: control
    opacity: 1

    property string label
    property string iconName
    property color tint: Theme.accentColor
    property bool prominent: false

    implicitHeight: 34
    Accessible.name: label
    Keys.onReturnPressed: clicked()
    background: Rectangle {
        radius: 8
        color: control.tint
        opacity: control.prominent ? (control.enabled ? 1 : 0.4) : (control.down ? 0.25 : 0.15)
    }
    contentItem: Item { // qmllint disable
        implicitHeight: 20
        implicitWidth: row.implicitWidth
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6
            opacity: control.enabled || control.prominent ? 1 : 0.5
            Icon {
                name: control.iconName
                size: 16
                color: control.prominent ? "white" : control.tint
            }
            Text {
                text: control.label
                textFormat: Text.PlainText
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Bold
                color: control.prominent ? "white" : control.tint
            }
        }
    }
}
