import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Velloran.Components

// A small menu button beside a text field: reads a QR code from a chosen image
// file or from the clipboard and hands its text over with `codeRead`, which the
// owner writes into its field (replacing the whole content).
ThemedButton {
    id: root
    kind: ThemedButton.Link

    signal codeRead(string text)

    // The chooser's pick (also used by tests).
    function fileChosen(url) { input.readFile(url) }

    objectName: "qrInputButton"
    implicitWidth: 28
    implicitHeight: 28
    padding: 2
    Accessible.name: Texts.l("Paste QR code")
    onClicked: menu.popup(root, 0, root.height)

    contentItem: Icon {
        name: "qrcode.viewfinder"
        size: 20
        color: root.enabled ? Theme.accentColor : Theme.secondaryText
    }

    QrInput {
        id: input
        onCodeRead: (text) => root.codeRead(text)
        onNoCodeFound: alert.open()
    }

    ThemedMenu {
        id: menu
        objectName: "qrInputMenu"

        ThemedMenuItem {
            objectName: "qrChooseFile"
            text: Texts.l("Choose image file…")
            symbol: "photo"
            onTriggered: chooser.open()
        }
        ThemedMenuItem {
            objectName: "qrPaste"
            text: Texts.l("Paste QR code")
            symbol: "doc.on.clipboard"
            onTriggered: input.paste()
        }
    }

    ThemedFileDialog {
        id: chooser
        objectName: "qrFileChooser"
        forPictures: true
        fileMode: FileDialog.OpenFile
        nameFilters: [Texts.l("Images") + " (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)"]
        // Cancelling is silent.
        onAccepted: root.fileChosen(chooser.selectedFile)
    }

    ThemedDialog {
        id: alert
        objectName: "qrAlert"
        parent: Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        modal: true
        title: Texts.l("No QR code found")
        contentWidth: 300
        contentHeight: message.implicitHeight
        defaultButton: okButton

        Text {
            id: message
            objectName: "qrAlertMessage"
            width: 300
            text: Texts.l("Couldn't read a QR code there — copy or pick an image that shows the full code.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.body
            color: Theme.text
        }
        footer: DialogButtons {
            ThemedButton {
                id: okButton
                objectName: "qrAlertOk"
                kind: ThemedButton.Accent
                text: Texts.l("OK")
                focus: true
                onClicked: alert.close()
            }
        }
    }
}
