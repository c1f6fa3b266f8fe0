import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App
import Velloran.NewChat

// The prompt for a new account without conversations: join one by its invite
// code, or "Not now". Closed, it stays closed until the token changes.
Popup {
    id: prompt
    objectName: "joinCodePrompt"

    required property RootViewModel vm
    // Waits while an alert (crash report, keyring notice, join link) is up.
    readonly property bool wanted: vm.joinPromptShown && AppController.currentAlert === ""

    anchors.centerIn: Overlay.overlay
    modal: true
    // Shown after an alert, it takes the keys at once, so Escape closes it.
    focus: true
    padding: 0
    width: Math.max(360, implicitWidth)
    height: Math.max(380, implicitHeight)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // It opens by itself over a new account's window: the menu bar stays usable.
    Overlay.modal: ContentDimming {
        content: prompt.parent // qmllint disable unqualified
    }
    onWantedChanged: wanted ? open() : close()
    // Popups keep the palette they were made with: this one follows the theme itself.
    Component.onCompleted: {
        Theme.applyPalette(prompt)
        if (wanted)
            open()
    }
    onClosed: {
        join.closing()
        if (wanted)
            vm.codePromptDismissed = true
    }
    // The code field has the keyboard from the first key.
    onOpened: join.forceActiveFocus()

    background: AppBackground { radius: 12; color: Theme.panel; border.color: Theme.sheetEdge }

    // The content is this popup's own, not a style's: made at once, with its ids.
    contentItem: FocusScope { // qmllint disable deferred-property-id
        implicitWidth: 380
        implicitHeight: header.height + join.implicitHeight
        Item {
            id: header
            width: parent.width
            height: 44
            Text {
                anchors.centerIn: parent
                text: qsTr("Join a conversation")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
            }
            ThemedButton {
                objectName: "notNowButton"
                kind: ThemedButton.Link
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Not now")
                Accessible.name: qsTr("Not now")
                onClicked: prompt.vm.codePromptDismissed = true
            }
        }
        JoinByCodeView {
            id: join
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            focus: true
            adding: false
            onDone: prompt.vm.codePromptDismissed = true
        }
    }
}
