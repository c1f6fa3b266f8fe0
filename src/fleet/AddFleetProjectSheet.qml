pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Fleet

// "New project": adds a website to watch by its /health address. Every opening
// starts with empty fields; Return adds when it may, Escape cancels.
ThemedDialog {
    id: sheet
    objectName: "addSiteSheet"

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(360, Math.min(460, (parent ? parent.width : 460) - 40))
    modal: true
    focus: true
    title: qsTr("New project")
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: Theme.applyPalette(sheet)
    // Return in any field adds, while the form can be saved.
    defaultButton: addButton

    readonly property bool canSave: form.canSave(nameField.text, urlField.text)

    AddSiteForm {
        id: form
        store: Store
    }

    function add() {
        if (!sheet.canSave)
            return
        form.add(nameField.text, urlField.text, tokenField.text, serverField.text, repoField.text)
        sheet.close()
    }

    onAboutToShow: {
        for (const field of [nameField, urlField, tokenField, serverField, repoField])
            field.clear()
        nameField.forceActiveFocus()
    }

    component SectionTitle: Text {
        textFormat: Text.PlainText
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    component Field: ThemedTextField {
        Layout.fillWidth: true
        font: Theme.body
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        Accessible.name: placeholderText
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 6

        SectionTitle { text: qsTr("Project") }
        Field {
            id: nameField
            objectName: "nameField"
            placeholderText: qsTr("Name")
        }
        Field {
            id: urlField
            objectName: "urlField"
            placeholderText: qsTr("/health URL")
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        }

        SectionTitle {
            Layout.topMargin: 10
            text: qsTr("Authentication")
        }
        Field {
            id: tokenField
            objectName: "tokenField"
            placeholderText: qsTr("Token (Bearer)")
            echoMode: TextInput.Password
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("The token lives on the client's own server. They can revoke your access anytime.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.caption
            color: Theme.secondaryText
        }

        SectionTitle {
            Layout.topMargin: 10
            text: qsTr("Optional")
        }
        Field {
            id: serverField
            objectName: "serverField"
            placeholderText: qsTr("Server (e.g. OVH · 1.2.3.4)")
        }
        Field {
            id: repoField
            objectName: "repoField"
            placeholderText: qsTr("Repo (e.g. example.org/owner/repo)")
        }
    }

    footer: DialogButtons {
        ThemedButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            Accessible.name: text
            onClicked: sheet.close()
        }
        ThemedButton {
            id: addButton
            objectName: "addButton"
            kind: ThemedButton.Accent
            text: qsTr("Add")
            enabled: sheet.canSave
            Accessible.name: text
            onClicked: sheet.add()
        }
    }
}
