import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The own-profile editor: the card with the avatar, the name field with its
// Save button and the photo button; under it the spinner while a save runs
// and the editor's own error text.
ColumnLayout {
    id: body
    objectName: "profileBody"
    spacing: 18

    readonly property ProfileEditor editor: ProfileEditor { store: Store }

    // The drafts come from the own user each time the editor is made.
    Component.onCompleted: editor.fillDrafts()

    Rectangle {
        id: card
        objectName: "profileCard"
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 44
        radius: 18
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

        ColumnLayout {
            id: cardColumn
            x: 16
            y: 22
            width: card.width - 32
            spacing: 14

            AvatarView {
                objectName: "profileAvatar"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                name: body.editor.meName === "" ? "?" : body.editor.meName
                size: 100
                url: body.editor.avatarUrl
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    objectName: "nameBox"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    Layout.maximumWidth: 280
                    implicitHeight: nameRow.implicitHeight + 20
                    radius: 12
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.10)
                    RowLayout {
                        id: nameRow
                        x: 12
                        y: 10
                        width: parent.width - 24
                        spacing: 8
                        ThemedTextField {
                            id: nameField
                            objectName: "nameField"
                            Layout.fillWidth: true
                            text: body.editor.nameDraft
                            onTextEdited: body.editor.nameDraft = text
                            placeholderText: qsTr("Name")
                            placeholderTextColor: Theme.secondaryText
                            Accessible.name: qsTr("Name")
                            inputMethodHints: Qt.ImhNoPredictiveText
                            font.family: Theme.title3.family
                            font.pixelSize: Theme.title3.pixelSize
                            font.bold: true
                            color: Theme.text
                            padding: 0
                            framed: false
                            onAccepted: body.editor.saveName()
                        }
                        ClearButton {
                            objectName: "nameClear"
                            value: body.editor.nameDraft
                            onCleared: body.editor.nameDraft = ""
                        }
                    }
                }
                ThemedButton {
                    id: save
                    objectName: "saveNameButton"
                    Layout.alignment: Qt.AlignHCenter
                    visible: body.editor.showSave
                    text: Texts.l("Save")
                    Accessible.name: text
                    onClicked: body.editor.saveName()
                    kind: ThemedButton.Accent
                    verticalPadding: 6
                    horizontalPadding: 14
                    font.family: Theme.callout.family
                    font.pixelSize: Theme.callout.pixelSize
                    font.bold: true
                }
            }
            ThemedButton {
                id: photo
                objectName: "photoButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Choose Profile Photo…")
                Accessible.name: text
                onClicked: picker.open()
                topPadding: 6
                bottomPadding: 6
                leftPadding: 12
                rightPadding: 12
                background: Rectangle {
                    radius: 8
                    color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, photo.down ? 0.25 : 0.15)
                }
                contentItem: Row {
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "photo"
                        size: 14
                        color: Theme.accentColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: photo.text
                        textFormat: Text.PlainText
                        font: Theme.callout
                        color: Theme.accentText
                    }
                }
            }
        }
    }

    ThemedBusyIndicator {
        objectName: "profileBusy"
        Layout.alignment: Qt.AlignHCenter
        visible: body.editor.busy
        running: body.editor.busy
        implicitWidth: 24
        implicitHeight: 24
    }

    Text {
        objectName: "profileError"
        Layout.fillWidth: true
        visible: body.editor.error !== ""
        text: body.editor.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.callout
        color: Theme.redText
    }

    ThemedFileDialog {
        id: picker
        objectName: "photoPicker"
        forPictures: true
        nameFilters: body.editor.nameFilters
        onAccepted: body.editor.choosePhoto(selectedFile)
    }
}
