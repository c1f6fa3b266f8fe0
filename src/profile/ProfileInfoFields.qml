import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The profile details: skills and background with their save, then e-mail and
// phone with theirs. Each save shows only while its drafts differ from the
// own user's values.
ColumnLayout {
    id: fields
    objectName: "profileInfoFields"
    spacing: 8

    required property ProfileEditor editor

    component SaveButton: ThemedButton {
        id: button
        Layout.alignment: Qt.AlignHCenter
        Accessible.name: text
        kind: ThemedButton.Accent
        verticalPadding: 6
        horizontalPadding: 14
        font.family: Theme.callout.family
        font.pixelSize: Theme.callout.pixelSize
        font.bold: true
    }

    LabeledField {
        objectName: "competenceField"
        Layout.fillWidth: true
        editor: fields.editor
        draft: "competenceDraft"
        label: "Competence"
        symbol: "star.fill"
        placeholder: "Your skills"
    }
    LabeledField {
        objectName: "experienceField"
        Layout.fillWidth: true
        editor: fields.editor
        draft: "experienceDraft"
        label: "Experience"
        symbol: "briefcase.fill"
        placeholder: "Your background"
    }
    SaveButton {
        objectName: "saveProfileInfoButton"
        visible: fields.editor.showSaveProfileInfo
        text: qsTr("Save profile info")
        onClicked: fields.editor.saveProfileInfo()
    }
    LabeledField {
        objectName: "emailField"
        Layout.fillWidth: true
        editor: fields.editor
        draft: "emailDraft"
        label: Texts.l("Email")
        symbol: "envelope.fill"
        placeholder: "name@example.com"
    }
    LabeledField {
        objectName: "phoneField"
        Layout.fillWidth: true
        editor: fields.editor
        draft: "phoneDraft"
        label: Texts.l("Phone")
        symbol: "phone.fill"
        placeholder: "+1 555 123 4567"
    }
    SaveButton {
        objectName: "saveContactButton"
        visible: fields.editor.showSaveContact
        text: Texts.l("Save")
        onClicked: fields.editor.saveContact()
    }
}
