import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A full-width button of the Mac panel's cards: an icon and a bold label in
// `tint` on a faint tint, or white on a full tint when `prominent`. A disabled
// one (a command just sent says so on it) keeps its label readable: the label
// takes the tint, darkened or lightened as the faded fill needs.
ThemedButton {
    id: control
    opacity: 1

    property string label
    property string iconName
    property color tint: Theme.accentColor
    property bool prominent: false
    // The fill's strength: full for a prominent button that can be pressed.
    readonly property real fillOpacity: control.prominent ? (control.enabled ? 1 : 0.4) : (control.down ? 0.25 : 0.15)
    readonly property bool onFullTint: control.prominent && control.enabled
    labelColor: control.onFullTint
        ? "white"
        : Theme.readableOn(control.tint, Qt.rgba(control.tint.r, control.tint.g, control.tint.b,
                                                 Math.max(control.fillOpacity, 0.25)), Theme.surfaces)

    implicitHeight: 34
    Accessible.name: label
    Keys.onReturnPressed: clicked()
    background: Rectangle {
        radius: 8
        color: control.tint
        opacity: control.fillOpacity
    }
    contentItem: Item { // qmllint disable
        implicitHeight: 20
        implicitWidth: row.implicitWidth
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                name: control.iconName
                size: 16
                color: control.labelColor
            }
            Text {
                text: control.label
                textFormat: Text.PlainText
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Bold
                color: control.labelColor
            }
        }
    }
}
