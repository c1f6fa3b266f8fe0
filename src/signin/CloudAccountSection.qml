import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.SignIn

// The maker's account below a join or sign-in form: "or", then the password
// sign-in, the signed-in account with "Sync my servers" and "Sign out". `done`
// tells the owner a sync added at least one server.
Item {
    id: root

    property string loginName
    signal done()
    readonly property CloudAccountSectionModel vm: CloudAccountSectionModel {
        store: Store
        loginName: root.loginName
        onDone: root.done()
    }

    implicitWidth: 340
    implicitHeight: stack.implicitHeight

    // Each time the panel comes on screen.
    Component.onCompleted: if (root.visible) root.vm.appeared()
    onVisibleChanged: if (root.visible) root.vm.appeared()

    ColumnLayout {
        id: stack
        width: root.width
        spacing: 10

        RowLayout {
            objectName: "orSeparator"
            Layout.fillWidth: true
            spacing: 8
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
            Text {
                text: Texts.l("or")
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
        }

        // Signed in.
        ColumnLayout {
            objectName: "signedInBlock"
            visible: root.vm.signedIn
            Layout.alignment: Qt.AlignHCenter
            spacing: 8

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Icon {
                    name: "person.crop.circle.badge.checkmark"
                    size: 16
                    color: Theme.text
                }
                Text {
                    objectName: "accountLabel"
                    text: root.vm.accountLabel
                    textFormat: Text.PlainText
                    font: Theme.callout
                    color: Theme.text
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12
                ThemedButton {
                    id: syncButton
                    objectName: "syncButton"
                    kind: ThemedButton.Link
                    enabled: !root.vm.busy
                    text: root.vm.busy ? "" : (Store.token === undefined ? Texts.l("Continue with my servers")
                                                                       : Texts.l("Sync my servers"))
                    font: Theme.body
                    onClicked: root.vm.sync(false)
                    background: Rectangle {
                        implicitHeight: 28
                        radius: 7
                        color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.12)
                        border.width: 1
                        border.color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.35)
                    }
                    ThemedBusyIndicator {
                        objectName: "syncSpinner"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        running: root.vm.busy
                        visible: root.vm.busy
                    }
                }
                ThemedButton {
                    objectName: "signOutButton"
                    kind: ThemedButton.Link
                    labelColor: Theme.redText
                    text: Texts.l("Sign out")
                    font: Theme.body
                    onClicked: root.vm.signOut()
                }
            }
            Text {
                objectName: "signedInStatus"
                Layout.fillWidth: true
                visible: root.vm.status !== ""
                text: root.vm.status
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        // Signed out, the form.
        ColumnLayout {
            objectName: "formBlock"
            visible: !root.vm.signedIn && root.vm.expanded
            Layout.fillWidth: true
            spacing: 8

            ThemedTextField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                placeholderText: Texts.l("Email")
                text: root.vm.email
                font: Theme.body
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhEmailCharactersOnly
                color: Theme.text
                placeholderTextColor: Theme.secondaryText
                onTextEdited: root.vm.email = text
                onAccepted: passwordField.forceActiveFocus()
            }
            ThemedTextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                placeholderText: Texts.l("Password")
                echoMode: TextInput.Password
                color: Theme.text
                placeholderTextColor: Theme.secondaryText
                text: root.vm.password
                font: Theme.body
                onTextEdited: root.vm.password = text
                // Return signs in without the emptiness test of the button.
                onAccepted: root.vm.signIn()
            }
            ThemedButton {
                id: signInButton
                objectName: "accountSignInButton"
                Layout.fillWidth: true
                implicitHeight: 32
                enabled: root.vm.canSignIn
                Accessible.name: Texts.l("Sign in")
                onClicked: root.vm.signIn()
                background: Rectangle {
                    radius: 8
                    color: Theme.accentColor
                    opacity: signInButton.enabled || root.vm.busy ? 1 : 0.4
                }
                contentItem: Item {
                    implicitHeight: 20
                    Text {
                        anchors.centerIn: parent
                        visible: !root.vm.busy
                        text: Texts.l("Sign in")
                        textFormat: Text.PlainText
                        font: Theme.headline
                        color: "white"
                    }
                    ThemedBusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        running: root.vm.busy
                        visible: root.vm.busy
                    }
                }
            }
            Text {
                objectName: "formStatus"
                Layout.fillWidth: true
                visible: root.vm.status !== ""
                text: root.vm.status
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.redText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        // Signed out, one button.
        ThemedButton {
            id: expandButton
            objectName: "expandButton"
            visible: !root.vm.signedIn && !root.vm.expanded
            Layout.fillWidth: true
            Accessible.name: Texts.l("Sign in with ") + root.vm.accountHost
            onClicked: root.vm.expanded = true
            background: Rectangle {
                implicitHeight: 30
                radius: 7
                color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.12)
                border.width: 1
                border.color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.35)
            }
            contentItem: RowLayout {
                spacing: 6
                Item { Layout.fillWidth: true }
                Icon {
                    name: "icloud"
                    size: 16
                    color: Theme.accentColor
                }
                Text {
                    objectName: "expandLabel"
                    text: Texts.l("Sign in with ") + root.vm.accountHost
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.accentText
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
