import QtQuick
import Velloran.Components
import Velloran.Chat

// Stands in for the group's members and roles; filled in with the members, invite and removal work.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: qsTr("Members & roles")

    Text {
        width: parent.width
        text: qsTr("Members and their roles appear here.")
        wrapMode: Text.Wrap
        font: Theme.callout
        color: Theme.secondaryText
    }
}
