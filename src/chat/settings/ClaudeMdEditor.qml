import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components

// The CLAUDE.md editor's place; its editing comes with the project file editors.
Rectangle {
    id: sheet
    property var chatId
    signal finished()

    implicitWidth: 480
    implicitHeight: 360
    color: Theme.panel

    Text {
        objectName: "sheetTitle"
        x: 20
        y: 18
        text: qsTr("CLAUDE.md")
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
