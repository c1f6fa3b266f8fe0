import QtQuick
import Velloran.Components
import Velloran.Chat

// Stands in for leaving or deleting the conversation; filled in with the members, invite and removal work.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: ""

    Text {
        width: parent.width
        text: qsTr("Leaving or deleting the conversation comes here.")
        wrapMode: Text.Wrap
        font: Theme.callout
        color: Theme.secondaryText
    }
}
