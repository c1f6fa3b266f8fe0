import QtQuick
import Velloran.Components
import Velloran.Chat

// The latest deploy: "Preview" for a website, "Update" for an app; filled and
// pulsing while unseen. Right click: the menu of the deploy's outside opens.
Rectangle {
    id: chip

    required property ChatViewModel vm

    visible: vm.header.deployShown
    implicitWidth: face.implicitWidth + (vm.header.deployUnseen ? 26 : 22)
    implicitHeight: face.implicitHeight + (vm.header.deployUnseen ? 14 : 12)
    radius: height / 2
    color: vm.header.deployUnseen ? Theme.accentColor : Theme.material
    border.width: vm.header.deployUnseen ? 0 : 1
    border.color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.35)
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: chip.vm.header.tapDeploy()

    SequentialAnimation on scale {
        running: chip.visible && chip.vm.header.deployUnseen
        loops: Animation.Infinite
        onRunningChanged: if (!running) chip.scale = 1
        NumberAnimation { to: 1.06; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { to: 1; duration: 900; easing.type: Easing.InOutQuad }
    }

    Row {
        id: face
        anchors.centerIn: parent
        spacing: 6
        Icon {
            objectName: "deployChipIcon"
            anchors.verticalCenter: parent.verticalCenter
            name: chip.vm.header.deployIsApp ? "arrow.down.app.fill" : "safari.fill"
            size: chip.vm.header.deployUnseen ? 13 : 12
            color: chip.vm.header.deployUnseen ? "white" : Theme.accentColor
        }
        Text {
            id: label
            objectName: "deployChipText"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.vm.header.deployIsApp ? Texts.l("Update") : Texts.l("Preview")
            textFormat: Text.PlainText
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: chip.vm.header.deployUnseen ? Font.Bold : Font.DemiBold
            color: chip.vm.header.deployUnseen ? "white" : Theme.accentText
        }
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: chip.vm.header.tapDeploy()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    ThemedMenu {
        id: menu
        objectName: "deployMenu"
        ThemedMenuItem {
            text: qsTr("Aperçu + retours")
            visible: !chip.vm.header.deployIsApp
            height: visible ? implicitHeight : 0
            onTriggered: chip.vm.header.tapDeploy()
        }
        ThemedMenuItem {
            text: chip.vm.header.deployIsApp ? qsTr("Installer") : qsTr("Ouvrir dans Safari")
            onTriggered: chip.vm.header.openDeployExternally()
        }
    }
}
