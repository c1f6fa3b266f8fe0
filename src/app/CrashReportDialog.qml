import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App

// Offers the report of the last crash. Any dismissal clears it.
ThemedDialog {
    id: dialog
    objectName: "crashReportDialog"

    readonly property bool wanted: AppController.currentAlert === "crash"

    anchors.centerIn: Overlay.overlay
    width: Math.min(520, Overlay.overlay ? Overlay.overlay.width - 40 : 520)
    modal: true
    title: qsTr("L'app a quitté au dernier essai")
    closePolicy: Popup.CloseOnEscape
    onWantedChanged: wanted ? open() : close()
    // Popups keep the palette they were made with: this one follows the theme itself.
    Component.onCompleted: {
        Theme.applyPalette(dialog)
        if (wanted)
            open()
    }
    onClosed: if (wanted) AppController.dismissCrashReport()
    defaultButton: okButton

    // The report wraps to the dialog's width and scrolls vertically.
    ThemedScrollView {
        id: scroll
        anchors.fill: parent
        implicitHeight: Math.min(message.implicitHeight, 320)
        contentWidth: availableWidth
        contentHeight: message.implicitHeight
        clip: true
        TextEdit {
            id: message
            objectName: "crashMessage"
            width: scroll.availableWidth
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: AppController.crashMessage
            font: Theme.callout
            color: Theme.text
        }
    }
    footer: DialogButtons {
        ThemedButton {
            objectName: "copyReportButton"
            text: qsTr("Copier le rapport")
            onClicked: AppController.copyCrashReport()
        }
        ThemedButton {
            id: okButton
            objectName: "crashOkButton"
            kind: ThemedButton.Accent
            text: qsTr("OK")
            focus: true
            onClicked: AppController.dismissCrashReport()
        }
    }
}
