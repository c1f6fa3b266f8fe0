import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The document editor sheet: it edits a working copy, and only Save hands it
// to the store (stamped now, so it moves to the top). Cancel drops the copy.
ThemedDialog {
    id: dialog
    objectName: "docEditor"

    required property WorkDocsModel docs
    // The document's id; "" for a new one, which gets its id when saved.
    property string docId

    anchors.centerIn: Overlay.overlay
    width: Math.max(520, Overlay.overlay ? Math.min(640, Overlay.overlay.width - 40) : 520)
    height: Math.max(480, Overlay.overlay ? Math.min(560, Overlay.overlay.height - 40) : 480)
    modal: true
    title: qsTr("Document")
    closePolicy: Popup.CloseOnEscape
    padding: 0
    Component.onCompleted: Theme.applyPalette(dialog)
    defaultButton: saveButton

    // Opens the editor on a copy of the given document.
    function openOn(id: string, title: string, body: string) {
        dialog.docId = id
        titleField.text = title
        bodyArea.text = body
        dialog.open()
        titleField.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ThemedTextField {
            id: titleField
            objectName: "docTitleField"
            Layout.fillWidth: true
            placeholderText: qsTr("Title")
            placeholderTextColor: Theme.secondaryText
            Accessible.name: qsTr("Title")
            font.family: Theme.title2.family
            font.pixelSize: Theme.title2.pixelSize
            font.bold: true
            color: Theme.text
            framed: false
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }
        ThemedScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ThemedTextArea {
                id: bodyArea
                objectName: "docBodyArea"
                padding: 8
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font: Theme.body
                color: Theme.text
                Accessible.name: "Body"
                framed: false
            }
        }
    }
    footer: DialogButtons {
        ThemedButton {
            objectName: "docCancelButton"
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }
        ThemedButton {
            id: saveButton
            objectName: "docSaveButton"
            kind: ThemedButton.Accent
            text: qsTr("Save")
            enabled: !WorkText.isBlankDoc(titleField.text, bodyArea.text)
            onClicked: {
                dialog.docs.save(dialog.docId, titleField.text, bodyArea.text)
                dialog.close()
            }
        }
    }
}
