import QtQuick
import Velloran.Components
import Velloran.Chat

// The picture, the name (a field for those who may rename) and the number of
// people taking part.
Item {
    id: section

    required property ChatSettingsController controller

    implicitHeight: Math.max(avatar.height, nameColumn.implicitHeight)

    AvatarView {
        id: avatar
        objectName: "settingsAvatar"
        size: 54
        name: section.controller.displayTitle
        isGroup: section.controller.isGroup
        url: section.controller.avatarUrl
        Accessible.role: section.controller.canEditPhoto ? Accessible.Button : Accessible.Graphic
        Accessible.name: section.controller.displayTitle
        Accessible.onPressAction: if (section.controller.canEditPhoto) section.controller.showPhotoImporter = true

        TapHandler {
            enabled: section.controller.canEditPhoto
            onTapped: section.controller.showPhotoImporter = true
        }
        Rectangle {
            objectName: "cameraBadge"
            visible: section.controller.canEditPhoto && !section.controller.uploadingPhoto
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: -2
            width: 20
            height: 20
            radius: 10
            color: Theme.accentColor
            border.width: 1.5
            border.color: Theme.panel
            Icon {
                anchors.centerIn: parent
                name: "camera.fill"
                size: 11
                color: "white"
            }
        }
        ThemedBusyIndicator {
            objectName: "photoSpinner"
            visible: section.controller.uploadingPhoto
            running: visible
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: -4
            width: 24
            height: 24
        }
    }

    Column {
        id: nameColumn
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: avatar.verticalCenter
        spacing: 4

        ThemedTextField {
            id: nameField
            objectName: "nameField"
            visible: section.controller.nameEditable
            width: parent.width
            padding: 0
            leftPadding: 0
            rightPadding: 0
            // No frame: only the focus ring while it is being edited.
            framed: false
            ringGap: 3
            placeholderText: qsTr("Name")
            text: section.controller.nameDraft
            font: Theme.headline
            color: Theme.text
            placeholderTextColor: Theme.tertiaryText
            selectByMouse: true
            onTextEdited: section.controller.nameDraft = nameField.text
            onAccepted: section.controller.saveName()
        }
        Text {
            objectName: "nameText"
            visible: !section.controller.nameEditable
            width: parent.width
            text: section.controller.displayTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.headline
            color: Theme.text
        }
        Text {
            objectName: "participantLine"
            visible: text !== ""
            text: section.controller.participantLine
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
    }

    ThemedFileDialog {
        id: picker
        objectName: "groupPhotoPicker"
        forPictures: true
        title: qsTr("Choose a photo")
        nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic *.tif *.tiff)")]
        onAccepted: {
            section.controller.showPhotoImporter = false
            section.controller.setPhoto(picker.selectedFile)
        }
        onRejected: section.controller.showPhotoImporter = false
    }
    Connections {
        target: section.controller
        function onStateChanged() {
            if (section.controller.showPhotoImporter && !picker.visible)
                picker.open()
        }
    }
}
