import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.SignIn

// The first-run screen while no session is held: the browser sign-in to the
// maker's account, whose servers then connect by themselves. The gate leaves
// this screen once the store holds a token.
FocusScope {
    id: root

    readonly property LoginViewModel vm: LoginViewModel { store: Store }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        // One spacer above, two below: the block sits above the middle.
        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }

        Icon {
            objectName: "logo"
            Layout.alignment: Qt.AlignHCenter
            name: "Logo"
            size: 104
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Velloran")
            font.family: Theme.largeTitle.family
            font.pixelSize: Theme.largeTitle.pixelSize
            font.bold: true
            color: Theme.text
        }
        Text {
            objectName: "tagline"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            Layout.maximumWidth: 340
            text: qsTr("Your team and your agents, in one place.")
            font: Theme.body
            color: Theme.secondaryText
            elide: Text.ElideRight
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 340
            Layout.preferredWidth: 340
            spacing: 12

            AccentButton {
                id: signInButton
                objectName: "signInButton"
                Layout.fillWidth: true
                implicitHeight: 36
                enabled: !root.vm.busy
                text: root.vm.busy ? "" : qsTr("Sign in with Velloran")
                label: qsTr("Sign in with Velloran")
                busy: root.vm.busy
                // Once the browser has handed the sign-in back, until the list shows.
                busyText: root.vm.finishing ? qsTr("Signing in…") : ""
                spinnerName: "signInSpinner"
                fillName: "signInButtonFill"
                spinnerSize: 22
                onClicked: root.vm.signInWithVelloran()
            }
            ThemedButton {
                objectName: "cancelButton"
                kind: ThemedButton.Link
                Layout.alignment: Qt.AlignHCenter
                // Only the wait for the browser can be cancelled.
                visible: root.vm.busy && !root.vm.finishing
                text: qsTr("Cancel")
                font: Theme.callout
                onClicked: root.vm.cancelSignIn()
            }
            Text {
                objectName: "caption"
                Layout.fillWidth: true
                text: qsTr("You'll sign in on %1 — your servers connect automatically.").arg(root.vm.accountHost)
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "signInError"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 340
            Layout.preferredWidth: 340
            visible: Store.lastError !== undefined
            text: Store.lastError ?? ""
            textFormat: Text.PlainText
            color: Theme.redText
            font: Theme.callout
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "localHint"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 340
            Layout.preferredWidth: 340
            visible: root.vm.localHint !== ""
            text: root.vm.localHint
            textFormat: Text.PlainText
            color: Theme.redText
            font: Theme.callout
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }
    }
}
