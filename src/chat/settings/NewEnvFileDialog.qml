import QtQuick
import Velloran.Components
import Velloran.Chat

// "New env file": a name for a .env file of the folder root. "Create" opens the
// editor on an accepted name (nothing is written until it saves) and drops any
// other silently; both buttons reset the field to ".env.".
SettingsAlert {
    id: dialog

    required property ChatSettingsController controller

    shown: controller.showAddEnv
    title: qsTr("New env file")
    message: qsTr("Must start with “.env”. Created in the folder root when you save.")
    onDismissed: controller.showAddEnv = false
    onOpened: nameField.forceActiveFocus()
    // Return in the name field presses "Create".
    defaultButton: createButton

    ThemedTextField {
        id: nameField
        objectName: "newEnvField"
        width: parent.width
        text: dialog.controller.newEnvName
        placeholderText: qsTr("name (e.g. .env.local)")
        Accessible.name: qsTr("File name")
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        font: Theme.bodyMono
        onTextEdited: dialog.controller.newEnvName = text
    }
    ThemedButton {
        id: createButton
        objectName: "newEnvCreate"
        kind: ThemedButton.Accent
        width: parent.width
        text: qsTr("Create")
        onClicked: {
            dialog.controller.createEnvFile()
            dialog.controller.showAddEnv = false
        }
    }
    ThemedButton {
        objectName: "newEnvCancel"
        width: parent.width
        text: qsTr("Cancel")
        onClicked: {
            dialog.controller.newEnvName = ".env."
            dialog.controller.showAddEnv = false
        }
    }
}
