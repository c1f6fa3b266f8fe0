import QtQuick
import Velloran.Components
import Velloran.NewChat
import Velloran.SignIn

// Joining a conversation by its invite code: as a guest (the first-run prompt)
// or, with `adding`, into the signed-in account. It never closes itself:
// `done` tells its owner a join ended without an error.
FocusScope {
    id: root

    // Return in the code field (or on any control here) presses "Join conversation".
    SheetKeys {
        target: root
        defaultButton: joinButton
    }

    property bool adding: false
    property string prefill
    signal done()
    // The owner closes the view without destroying it: the error shown here goes.
    function closing() { vm.dropShownError() }

    implicitWidth: 380
    implicitHeight: column.implicitHeight + 40

    JoinByCodeModel {
        id: vm
        store: Store
        adding: root.adding
        onDone: root.done()
    }
    Component.onCompleted: vm.applyPrefill(root.prefill)

    Column {
        id: column
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width - 40, 340)
        spacing: 16

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "key.fill"
            size: 40
            color: Theme.accentColor
        }
        Text {
            objectName: "joinHeading"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.adding ? qsTr("Join another conversation") : qsTr("Enter your invite code")
            textFormat: Text.PlainText
            font.family: Theme.title3.family
            font.pixelSize: Theme.title3.pixelSize
            font.bold: true
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Join a conversation you were invited to — ask whoever invited you for the code.")
            textFormat: Text.PlainText
            font: Theme.callout
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        Rectangle {
            width: parent.width
            height: codeRow.implicitHeight + 26
            radius: 14
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
            border.width: 1
            border.color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.35)

            Row {
                id: codeRow
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 13
                anchors.bottomMargin: 13
                spacing: 10

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "key.fill"
                    size: 16
                    color: Theme.accentColor
                }
                ThemedTextField {
                    id: codeField
                    objectName: "codeField"
                    width: parent.width - 26 - qrButton.width - 10
                    anchors.verticalCenter: parent.verticalCenter
                    focus: true
                    text: vm.code
                    placeholderText: qsTr("Invite code")
                    Accessible.name: qsTr("Invite code")
                    font: Theme.title3
                    color: Theme.text
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    framed: false
                    onTextEdited: vm.code = text
                }
                QRCodeInputButton {
                    id: qrButton
                    anchors.verticalCenter: parent.verticalCenter
                    // A code read replaces the whole field.
                    onCodeRead: (text) => { vm.code = text }
                }
            }
        }
        AccentButton {
            id: joinButton
            objectName: "joinButton"
            width: parent.width
            height: 36
            enabled: vm.canJoin
            onClicked: vm.join()
            label: qsTr("Join conversation")
            busy: vm.busy
            spinnerName: "joinSpinner"
        }
        Text {
            objectName: "joinError"
            width: parent.width
            visible: Store.lastError !== undefined
            text: Store.lastError ?? ""
            textFormat: Text.PlainText
            font: Theme.callout
            color: Theme.redText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        CloudAccountSection {
            objectName: "accountPanel"
            width: parent.width
            onDone: root.done()
        }
    }
}
