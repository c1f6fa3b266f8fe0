import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App

// Offers the report of the last crash. Any dismissal clears it.
Dialog {
    id: dialog
    objectName: "crashReportDialog"

    readonly property bool wanted: AppController.currentAlert === "crash"

    anchors.centerIn: Overlay.overlay
    width: Math.min(520, Overlay.overlay ? Overlay.overlay.width - 40 : 520)
    modal: true
    title: qsTr("L'app a quitté au dernier essai")
    closePolicy: Popup.CloseOnEscape
    onWantedChanged: wanted ? open() : close()
    Component.onCompleted: if (wanted) open()
    onClosed: if (wanted) AppController.dismissCrashReport()

    contentItem: ScrollView {
        implicitHeight: Math.min(message.implicitHeight, 320)
        TextArea {
            id: message
            objectName: "crashMessage"
            readOnly: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: AppController.crashMessage
            font: Theme.callout
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "copyReportButton"
            text: qsTr("Copier le rapport")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: AppController.copyCrashReport()
        }
        Button {
            objectName: "crashOkButton"
            text: qsTr("OK")
            focus: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: AppController.dismissCrashReport()
        }
    }
}
