import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.SignIn

// A sheet that asks one server for a one-time pairing code and shows it as a QR
// code (the payload with the server's address and key fingerprint) and as
// text. `closed` asks the owner to close it.
Item {
    id: root

    property int serverId: 0
    signal closed()
    readonly property PairingViewModel vm: PairingViewModel {
        store: Store
        serverId: root.serverId
    }

    implicitWidth: Math.max(300, stack.implicitWidth) + 48
    implicitHeight: stack.implicitHeight + 48

    Component.onCompleted: root.vm.mint()

    ColumnLayout {
        id: stack
        anchors.centerIn: parent
        width: Math.max(300, implicitWidth)
        spacing: 16

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: Texts.l("Pair a new device")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        Image {
            objectName: "pairingCode"
            visible: root.vm.qrText !== "" && source !== ""
            Layout.alignment: Qt.AlignHCenter
            // 220 × 220 whatever the image's own size.
            Layout.preferredWidth: 220
            Layout.preferredHeight: 220
            Layout.maximumWidth: 220
            Layout.maximumHeight: 220
            Layout.minimumWidth: 220
            Layout.minimumHeight: 220
            source: QrTools.source(root.vm.qrText)
            smooth: false
            mipmap: false
            fillMode: Image.Stretch
        }
        TextEdit {
            objectName: "pairingCodeText"
            visible: root.vm.code !== ""
            Layout.alignment: Qt.AlignHCenter
            text: root.vm.code
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: Theme.title3.pixelSize
            font.weight: Font.DemiBold
            color: Theme.text
            selectionColor: Theme.selection
        }
        Text {
            objectName: "pairingHint"
            visible: root.vm.qrText !== ""
            Layout.fillWidth: true
            Layout.maximumWidth: 300
            text: Texts.l("On the new device, scan this QR (or enter the code and server URL). One use, valid 10 minutes.")
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "pairingError"
            visible: root.vm.qrText === "" && root.vm.error !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 300
            text: root.vm.error
            textFormat: Text.PlainText
            font: Theme.callout
            color: Theme.redText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ThemedBusyIndicator {
            objectName: "pairingSpinner"
            visible: root.vm.qrText === "" && root.vm.error === ""
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        ThemedButton {
            id: doneButton
            objectName: "pairingDone"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 90
            implicitHeight: 30
            kind: ThemedButton.Accent
            text: Texts.l("Done")
            font: Theme.headline
            onClicked: root.closed()
        }
    }
}
