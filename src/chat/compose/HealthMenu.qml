pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.Chat

// The stethoscope: a menu of the three health-check prompts.
Item {
    id: health

    required property ComposeController compose
    // The menu, made on the first click: most screens never open it.
    property ThemedMenu menu: null

    implicitWidth: 30
    implicitHeight: 30

    Icon {
        anchors.centerIn: parent
        name: "stethoscope"
        size: 18
        color: Theme.secondaryText
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            if (!health.menu)
                health.menu = menuComponent.createObject(health) as ThemedMenu
            health.menu.open()
        }
    }
    ThemedToolTip {
        visible: area.containsMouse && !health.menu?.visible
        text: qsTr("Health checks")
        delay: 600
    }

    Component {
        id: menuComponent
        ThemedMenu {
            objectName: "healthMenu"
            y: -implicitHeight
            ThemedMenuItem {
                objectName: "healthSecurity"
                text: Texts.l("Security check")
                symbol: "lock.shield"
                onTriggered: health.compose.sendHealthPrompt(0)
            }
            ThemedMenuItem {
                objectName: "healthCode"
                text: Texts.l("Code health")
                symbol: "text.magnifyingglass"
                onTriggered: health.compose.sendHealthPrompt(1)
            }
            ThemedMenuItem {
                objectName: "healthServer"
                text: Texts.l("Server health")
                symbol: "server.rack"
                onTriggered: health.compose.sendHealthPrompt(2)
            }
        }
    }
}
