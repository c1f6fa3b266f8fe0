import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components

// The add-members sheet's place; its list comes with the host file browser's work.
Rectangle {
    id: sheet
    property var chatId
    property var existingMemberIds: []
    signal finished()

    implicitWidth: 480
    implicitHeight: 360
    color: Theme.panel

    Text {
        objectName: "sheetTitle"
        x: 20
        y: 18
        text: qsTr("Add members")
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
