import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.SignIn

// The sign-in screen's name step: the name, "Continue" (sign-in by name on the
// servers the store knows; a refused name moves on to the invite step) and the
// account panel with the typed name as its login name.
ColumnLayout {
    id: root

    // Return in the name field presses "Continue".
    SheetKeys {
        target: root
        defaultButton: continueButton
    }

    required property LoginViewModel vm

    spacing: 12

    RowLayout {
        objectName: "probingRow"
        visible: root.vm.autoProbing
        Layout.alignment: Qt.AlignHCenter
        spacing: 8
        ThemedBusyIndicator { implicitWidth: 16; implicitHeight: 16; running: root.vm.autoProbing }
        Text {
            text: Texts.l("Looking for your servers…")
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: Texts.l("What's your name?")
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.text
    }
    Rectangle {
        objectName: "nameRow"
        Layout.fillWidth: true
        implicitHeight: nameRow.implicitHeight + 26
        radius: 14
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

        RowLayout {
            id: nameRow
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 13
            anchors.bottomMargin: 13
            spacing: 10
            Icon {
                name: "person.fill"
                size: 16
                color: Theme.accentColor
            }
            ThemedTextField {
                objectName: "nameField"
                Layout.fillWidth: true
                placeholderText: Texts.l("Your name")
                text: root.vm.name
                font: Theme.body
                color: Theme.text
                inputMethodHints: Qt.ImhNoPredictiveText
                framed: false
                onTextEdited: root.vm.name = text
            }
        }
    }
    AccentButton {
        id: continueButton
        objectName: "nameContinueButton"
        Layout.fillWidth: true
        implicitHeight: 34
        enabled: root.vm.canContinue
        onClicked: root.vm.continueWithName()
        label: Texts.l("Continue")
        busy: root.vm.busy
    }
    CloudAccountSection {
        objectName: "nameStepAccount"
        Layout.fillWidth: true
        loginName: root.vm.trimmedName
    }
}
