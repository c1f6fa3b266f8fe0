import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components

// The add-account sheet's place; its sign-in comes with the AI usage screen.
Rectangle {
    id: sheet

    signal finished()

    implicitWidth: 480
    implicitHeight: 360
    color: Theme.panel

    Text {
        objectName: "sheetTitle"
        x: 20
        y: 18
        text: qsTr("Add account")
        font: Theme.title3
        color: Theme.text
    }
    Button {
        objectName: "sheetClose"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        text: qsTr("Close")
        onClicked: sheet.finished()
    }
}
