import QtQuick
import Velloran.Components
import Velloran.Chat

// The agent session's project: CLAUDE.md, the host's files and the working folder.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: Texts.l("Project")
    footer: controller.hasMacTools
        ? qsTr("CLAUDE.md holds project instructions Claude reads automatically every run. Browse files opens this session's working folder.")
        : qsTr("CLAUDE.md holds project instructions Claude reads automatically every run.")

    ActionRow {
        objectName: "claudeMdRow"
        title: qsTr("Project instructions (CLAUDE.md)")
        icon: "doc.text"
        onActivated: section.controller.showClaudeMd = true
    }
    ActionRow {
        objectName: "browseFilesRow"
        visible: section.controller.hasMacTools
        title: qsTr("Browse files")
        icon: "folder"
        onActivated: section.controller.showFiles = true
    }
    SettingsRow {
        objectName: "folderRow"
        visible: section.controller.workdirText !== ""
        title: qsTr("Folder")
        icon: "folder.badge.gearshape"
        value: section.controller.workdirText
        mono: true
    }
}
