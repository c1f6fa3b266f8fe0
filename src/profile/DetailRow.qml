import QtQuick
import Velloran.Components

// One detail of a profile: the symbol in the accent colour, then the value as
// selectable plain text, on a faint rounded field.
Rectangle {
    id: row
    objectName: "detailRow"

    property string symbol
    property string value

    implicitHeight: Math.max(22, valueText.implicitHeight) + 18
    radius: 12
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

    Item {
        id: symbolFrame
        x: 12
        y: 9
        width: 22
        height: 22
        Icon {
            objectName: "detailSymbol"
            anchors.centerIn: parent
            name: row.symbol
            size: 18
            color: Theme.accentColor
        }
    }
    TextEdit {
        id: valueText
        objectName: "detailValue"
        anchors.left: symbolFrame.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 9
        text: row.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Theme.body
        color: Theme.text
        selectionColor: Theme.selection
    }
}
