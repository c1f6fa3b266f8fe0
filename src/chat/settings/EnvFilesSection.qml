import QtQuick
import Velloran.Components
import Velloran.Chat

// Stands in for the list of the project's .env files; filled in with the file editors.
SettingsGroup {
    id: section

    required property ChatSettingsController controller
    // The list of the folder's .env files, the file being edited and the
    // "New env file" alert flag, as the sheet holds them.
    property QtObject envModel: controller.envModel
    property var editingEnvFile: controller.editingEnvFile
    property bool showAddEnv: controller.showAddEnv

    header: qsTr("Environment files")

    Text {
        width: parent.width
        text: qsTr("The project's .env files appear here.")
        wrapMode: Text.Wrap
        font: Theme.callout
        color: Theme.secondaryText
    }
}
