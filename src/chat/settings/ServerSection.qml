import QtQuick
import Velloran.Components
import Velloran.Chat

// Stands in for removing the conversation's server; filled in with the members, invite and removal work.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: qsTr("Server")

    Text {
        width: parent.width
        text: qsTr("Removing this server's connection comes here.")
        wrapMode: Text.Wrap
        font: Theme.callout
        color: Theme.secondaryText
    }
}
