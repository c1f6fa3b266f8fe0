import QtQuick
import QtQuick.Dialogs
import Velloran.Components

// Saves the QR code of `text` as a PNG file: the name proposed is
// "invite-qr.png", PNG only. Opens only when a code can be made of the text.
ThemedFileDialog {
    id: root

    property string text

    // Opens the dialog; nothing when no code can be made.
    function saveCode() {
        if (!QrTools.hasImage(root.text))
            return
        root.currentFolder = QrTools.proposedSaveFolder()
        root.selectedFile = QrTools.proposedSaveFile()
        root.open()
    }

    objectName: "qrSaveDialog"
    fileMode: FileDialog.SaveFile
    // Qt's own dialog reads "Open" for every mode unless told.
    acceptLabel: Texts.l("Save")
    nameFilters: [Texts.l("PNG image") + " (*.png)"]
    defaultSuffix: "png"
    onAccepted: QrTools.save(root.text, root.selectedFile)
}
