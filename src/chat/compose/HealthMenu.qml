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
    property Menu menu: null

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
                health.menu = menuComponent.createObject(health) as Menu
            health.menu.open()
        }
    }
    ToolTip.visible: area.containsMouse && !health.menu?.visible
    ToolTip.text: qsTr("Health checks")
    ToolTip.delay: 600

    Component {
        id: menuComponent
        Menu {
            objectName: "healthMenu"
            y: -implicitHeight
            MenuItem {
                objectName: "healthSecurity"
                text: Texts.l("Security check")
                icon.source: "image://icon/lock.shield?color=" + encodeURIComponent(Theme.text.toString())
                onTriggered: health.compose.sendHealthPrompt(0)
            }
            MenuItem {
                objectName: "healthCode"
                text: Texts.l("Code health")
                icon.source: "image://icon/text.magnifyingglass?color=" + encodeURIComponent(Theme.text.toString())
                onTriggered: health.compose.sendHealthPrompt(1)
            }
            MenuItem {
                objectName: "healthServer"
                text: Texts.l("Server health")
                icon.source: "image://icon/server.rack?color=" + encodeURIComponent(Theme.text.toString())
                onTriggered: health.compose.sendHealthPrompt(2)
            }
        }
    }
}
