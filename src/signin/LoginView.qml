import QtQuick
import QtQuick.Controls
import Velloran.Components

// The sign-in screen while no session is held: a name, the server, Continue.
// The shell runs the sign-in (signInRequested) and says when it is busy.
FocusScope {
    id: root

    property bool busy: false
    property string initialServer
    signal signInRequested(string name, string server)

    function submit() {
        if (!root.busy && nameField.text.trim() !== "")
            root.signInRequested(nameField.text, serverField.text)
    }

    AppBackground { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 340)
        spacing: 14

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "Logo"
            size: 104
        }
        TextField {
            id: nameField
            objectName: "nameField"
            width: parent.width
            focus: true
            enabled: !root.busy
            placeholderText: Texts.l("Your name")
            Accessible.name: Texts.l("Your name")
            font: Theme.title3
            onAccepted: root.submit()
        }
        TextField {
            id: serverField
            objectName: "serverField"
            width: parent.width
            enabled: !root.busy
            text: root.initialServer
            placeholderText: Texts.l("Server")
            Accessible.name: Texts.l("Server")
            font: Theme.body
            onAccepted: root.submit()
        }
        Button {
            objectName: "continueButton"
            width: parent.width
            enabled: !root.busy && nameField.text.trim() !== ""
            text: Texts.l("Continue")
            Accessible.name: Texts.l("Continue")
            font: Theme.headline
            onClicked: root.submit()
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: root.busy
            visible: root.busy
        }
        Text {
            objectName: "signInError"
            width: parent.width
            visible: Store.lastError !== undefined
            text: Store.lastError ?? ""
            textFormat: Text.PlainText
            color: Theme.red
            font: Theme.callout
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
