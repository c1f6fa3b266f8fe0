import QtQuick
import QtQuick.Controls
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

    component SaveButton: Button {
        id: button
        Layout.alignment: Qt.AlignHCenter
        Accessible.name: text
        topPadding: 6
        bottomPadding: 6
        leftPadding: 14
        rightPadding: 14
        background: Rectangle {
            radius: 8
            color: Theme.accentColor
            opacity: button.down ? 0.8 : 1
            border.width: button.visualFocus ? 2 : 0
            border.color: Theme.text
        }
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            font.family: Theme.callout.family
            font.pixelSize: Theme.callout.pixelSize
            font.bold: true
            color: "white"
            horizontalAlignment: Text.AlignHCenter
        }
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
