import QtQuick
import Velloran.Components
import Velloran.Chat

// Stands in for the invite code and its QR code; filled in with the members, invite and removal work.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: qsTr("Invite someone")

    Text {
        width: parent.width
        text: qsTr("The invite code appears here.")
        wrapMode: Text.Wrap
        font: Theme.callout
        color: Theme.secondaryText
    }
}
