import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.WebPreview

// The remark for the pin just dropped: Return adds it, Escape drops the pin.
ThemedDialog {
    id: dialog
    objectName: "remarkDialog"

    required property FeedbackModel feedback

    anchors.centerIn: Overlay.overlay
    width: Math.min(360, Overlay.overlay ? Overlay.overlay.width - 40 : 360)
    modal: true
    title: qsTr("Retour")
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: Theme.applyPalette(dialog)
    defaultButton: addButton

    Connections {
        target: dialog.feedback
        function onShowTextEntryChanged() {
            if (dialog.feedback.showTextEntry)
                dialog.open()
            else
                dialog.close()
        }
    }
    onOpened: field.forceActiveFocus()
    // Any way out but "Ajouter" drops the pending pin.
    onClosed: {
        if (feedback.hasPending)
            feedback.cancelPending()
        feedback.showTextEntry = false
    }

    function add() {
        feedback.confirmPending()
        close()
    }

    Column {
        width: parent.width
        spacing: 12
        Text {
            objectName: "remarkMessage"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.feedback.pendingSnippet !== ""
                  ? qsTr("Élément : « %1 »").arg(dialog.feedback.pendingSnippet)
                  : qsTr("Décrivez la remarque pour ce point.")
            font: Theme.callout
            color: Theme.text
        }
        ThemedTextField {
            id: field
            objectName: "remarkField"
            width: parent.width
            placeholderText: qsTr("Votre remarque…")
            text: dialog.feedback.pendingText
            onTextEdited: dialog.feedback.pendingText = text
        }
    }
    footer: DialogButtons {
        ThemedButton {
            objectName: "remarkCancel"
            text: qsTr("Annuler")
            onClicked: dialog.close()
        }
        ThemedButton {
            id: addButton
            objectName: "remarkAdd"
            kind: ThemedButton.Accent
            text: qsTr("Ajouter")
            onClicked: dialog.add()
        }
    }
}
