import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.Chat

// The latest deploy: "Preview" for a website, "Update" for an app; filled and
// pulsing while unseen. Right click: the menu of the deploy's outside opens.
Rectangle {
    id: chip

    required property ChatViewModel vm

    visible: vm.deployShown
    implicitWidth: face.implicitWidth + (vm.deployUnseen ? 26 : 22)
    implicitHeight: face.implicitHeight + (vm.deployUnseen ? 14 : 12)
    radius: height / 2
    color: vm.deployUnseen ? Theme.accentColor : Theme.material
    border.width: vm.deployUnseen ? 0 : 1
    border.color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.35)
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.onPressAction: chip.vm.tapDeploy()

    SequentialAnimation on scale {
        running: chip.visible && chip.vm.deployUnseen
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
            name: chip.vm.deployIsApp ? "arrow.down.app.fill" : "safari.fill"
            size: chip.vm.deployUnseen ? 13 : 12
            color: chip.vm.deployUnseen ? "white" : Theme.accentColor
        }
        Text {
            id: label
            objectName: "deployChipText"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.vm.deployIsApp ? Texts.l("Update") : Texts.l("Preview")
            textFormat: Text.PlainText
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: chip.vm.deployUnseen ? Font.Bold : Font.DemiBold
            color: chip.vm.deployUnseen ? "white" : Theme.accentColor
        }
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: chip.vm.tapDeploy()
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
            visible: !chip.vm.deployIsApp
            height: visible ? implicitHeight : 0
            onTriggered: chip.vm.tapDeploy()
        }
        ThemedMenuItem {
            text: chip.vm.deployIsApp ? qsTr("Installer") : qsTr("Ouvrir dans Safari")
            onTriggered: chip.vm.openDeployExternally()
        }
    }
}
