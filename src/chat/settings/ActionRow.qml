import QtQuick
import Velloran.Components

// A tappable row of the settings sheet: a symbol and a title in the accent colour.
Item {
    id: row

    property string title
    property string icon
    signal activated()

    width: parent ? parent.width : 0
    implicitHeight: 22
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: row.activated()

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Icon {
            name: row.icon
            size: 16
            color: Theme.accentColor
        }
        Text {
            text: row.title
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.accentColor
        }
    }
    TapHandler {
        onTapped: row.activated()
    }
}
