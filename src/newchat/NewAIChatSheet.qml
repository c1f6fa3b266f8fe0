import QtQuick
import Velloran.Components
import Velloran.NewChat

// Names and creates a new conversation with the agent. Every exit closes it
// (`finished`); a creation that worked opens the new conversation.
FocusScope {
    id: root

    signal finished()

    implicitWidth: 380
    implicitHeight: 260

    NewAIChatModel {
        id: vm
        objectName: "newAIChatModel"
        store: Store
        onFinished: root.finished()
    }

    AppBackground { anchors.fill: parent }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44
        color: Theme.panel

        ThemedButton {
            objectName: "cancelButton"
            kind: ThemedButton.Link
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Cancel")
            Accessible.name: text
            font: Theme.body
            onClicked: root.finished()
        }
        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            text: qsTr("New AI Conversation")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        ThemedButton {
            objectName: "createButton"
            kind: ThemedButton.Link
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            enabled: vm.canCreate
            text: qsTr("Create")
            Accessible.name: text
            font: Theme.headline
            onClicked: vm.create()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }

    Column {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 16

        Icon {
            objectName: "sparkles"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "sparkles"
            size: 40
            color: Theme.accentColor
        }
        Text {
            objectName: "prompt"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Name this AI conversation")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        ThemedTextField {
            id: nameField
            objectName: "nameField"
            width: parent.width
            focus: true
            text: vm.title
            placeholderText: qsTr("e.g. Travel planning")
            Accessible.name: qsTr("Name this AI conversation")
            font: Theme.body
            color: Theme.text
            placeholderTextColor: Theme.secondaryText
            onTextEdited: vm.title = text
            onAccepted: vm.create()
        }
    }
}
