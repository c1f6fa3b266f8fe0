import QtQuick
import Velloran.Components
import Velloran.Chat

// The closing section: leave the conversation while someone else is in it,
// otherwise delete it; either behind the sheet's dialog.
SettingsGroup {
    id: section

    required property ChatSettingsController controller
    readonly property bool leaving: section.controller.sharedWithOthers

    header: ""

    FocusableRow {
        objectName: "leaveDeleteButton"
        width: parent ? parent.width : 0
        implicitHeight: 22
        Accessible.name: label.text
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                objectName: "leaveDeleteIcon"
                name: section.leaving ? "rectangle.portrait.and.arrow.right" : "trash"
                size: 16
                color: Theme.red
            }
            Text {
                id: label
                objectName: "leaveDeleteLabel"
                text: section.leaving ? qsTr("Leave conversation") : qsTr("Delete conversation")
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.redText
            }
        }
        onActivated: section.controller.confirmDelete = true
    }
}
