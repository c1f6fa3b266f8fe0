import QtQuick
import Velloran.Components

// A tappable row of the settings sheet: a symbol and a title in the accent
// colour (red for a destructive one). Tab reaches it; Space or Return activates it.
FocusableRow {
    id: row

    property string title
    property string icon
    property color tint: Theme.accentColor

    width: parent ? parent.width : 0
    implicitHeight: 22
    Accessible.name: title

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
            name: row.icon
            size: 16
            color: row.tint
        }
        Text {
            text: row.title
            textFormat: Text.PlainText
            font: Theme.body
            color: row.tint
        }
    }
}
