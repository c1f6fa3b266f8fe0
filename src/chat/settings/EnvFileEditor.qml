import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components

// The .env file editor's place; its editing comes with the project file editors.
Rectangle {
    id: sheet
    property var chatId
    property string fileName
    // Emitted once the file was written.
    signal saved()
    signal finished()

    implicitWidth: 480
    implicitHeight: 360
    color: Theme.panel

    Text {
        objectName: "sheetTitle"
        x: 20
        y: 18
        text: sheet.fileName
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
