import QtQuick
import Velloran.Components
import Velloran.Chat

// Where the conversation lives: the server and whether the app is connected to
// it, the agent's machine, the server's address and the kind of path to it.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: Texts.l("Hosting")
    footer: Texts.l("This conversation lives on this server; your device talks to it directly.")

    SettingsRow {
        objectName: "serverRow"
        status: true
        title: Texts.l("Server")
        icon: "server.rack"
        online: section.controller.serverOnline
    }
    SettingsRow {
        objectName: "machineRow"
        visible: section.controller.isSession
        status: true
        title: section.controller.machineTitle
        icon: section.controller.machineIcon
        online: section.controller.machineOnline
    }
    SettingsRow {
        objectName: "ipRow"
        title: Texts.l("IP")
        icon: "number"
        value: section.controller.ipText
        mono: true
    }
    SettingsRow {
        objectName: "connectionRow"
        title: Texts.l("Connection")
        icon: "point.3.connected.trianglepath.dotted"
        value: section.controller.connectionKind
    }
}
