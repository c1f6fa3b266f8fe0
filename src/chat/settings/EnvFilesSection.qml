pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components
import Velloran.Chat

// The .env files of the conversation's working folder: loading, the host's
// silence with "Retry", or one row per file and "New env file". The list is
// fetched when the section comes into view until a load has succeeded.
SettingsGroup {
    id: section

    required property ChatSettingsController controller
    readonly property EnvFilesModel envModel: controller.envModel as EnvFilesModel

    function loadIfNeeded() {
        if (section.visible && section.envModel && !section.envModel.loaded)
            section.envModel.load()
    }

    header: qsTr("Environment files")
    footer: qsTr("The .env* files in this conversation's folder, edited like CLAUDE.md. The plain .env is also loaded into the agent's shell at run time; values never appear in the prompt.")

    onVisibleChanged: loadIfNeeded()
    onEnvModelChanged: loadIfNeeded()
    Component.onCompleted: loadIfNeeded()

    Row {
        objectName: "envLoading"
        visible: !!section.envModel && !section.envModel.loaded && !section.envModel.loadFailed
        spacing: 8
        ThemedBusyIndicator {
            running: parent.visible
            width: 16
            height: 16
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Loading…")
            font: Theme.body
            color: Theme.secondaryText
        }
    }

    Row {
        objectName: "envFailed"
        visible: !!section.envModel && !section.envModel.loaded && section.envModel.loadFailed
        width: parent.width
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle"
            size: 14
            color: Theme.secondaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 20
            text: qsTr("No reply from the host — env files not loaded")
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.secondaryText
        }
    }
    ThemedButton {
        objectName: "envRetry"
        visible: !!section.envModel && !section.envModel.loaded && section.envModel.loadFailed
        text: qsTr("Retry")
        font: Theme.body
        onClicked: section.envModel.load()
    }

    Text {
        objectName: "envEmpty"
        visible: !!section.envModel && section.envModel.loaded && section.envModel.files.length === 0
        text: qsTr("No .env files in this folder.")
        font: Theme.body
        color: Theme.secondaryText
    }
    Repeater {
        model: section.envModel && section.envModel.loaded ? section.envModel.files : []
        delegate: FocusableRow {
            id: fileRow
            required property string modelData
            objectName: "envRow_" + modelData
            width: parent ? parent.width : 0
            implicitHeight: 22
            Accessible.name: modelData

            Icon {
                id: docIcon
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                name: "doc.text"
                size: 16
                color: Theme.accentColor
            }
            Text {
                objectName: "envRowName"
                anchors.left: docIcon.right
                anchors.leftMargin: 8
                anchors.right: chevron.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: fileRow.modelData
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Theme.bodyMono
                color: Theme.text
            }
            Icon {
                id: chevron
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                size: 10
                color: Theme.tertiaryText
            }
            onActivated: section.controller.openEnvFile(fileRow.modelData)
        }
    }
    ActionRow {
        objectName: "newEnvButton"
        visible: !!section.envModel && section.envModel.loaded
        title: qsTr("New env file")
        icon: "plus"
        onActivated: section.controller.showAddEnv = true
    }
}
