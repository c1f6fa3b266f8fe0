import QtQuick
import Velloran.Components
import Velloran.Chat

// A group's AI agent: the switch follows the conversation record the server returns.
SettingsGroup {
    id: section

    required property ChatSettingsController controller

    header: qsTr("AI")

    Item {
        width: parent.width
        implicitHeight: tovakSwitch.implicitHeight
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Activate Brightpilot")
            font: Theme.body
            color: Theme.text
        }
        ThemedSwitch {
            id: tovakSwitch
            objectName: "tovakSwitch"
            anchors.right: parent.right
            checked: section.controller.tovakOn
            onToggled: {
                section.controller.setTovak(tovakSwitch.checked)
                tovakSwitch.checked = Qt.binding(() => section.controller.tovakOn)
            }
        }
    }
}
