pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.Chat
import Velloran.NewChat
import Velloran.Usage

// Everything about one conversation, docked beside its timeline: a bar with
// the title and the close button, below it one scrolling column of sections
// in a fixed order (the controller says which are shown), the sheet's alerts
// and the sheets it presents. It takes the keyboard focus when it shows, so
// Tab walks its rows and Escape closes it.
Rectangle {
    id: sheet

    required property var chatId
    readonly property ChatSettingsController controller: ctl
    readonly property bool hasAccountError: ctl.accountError !== undefined && ctl.accountError !== null
    signal closeRequested()

    function shows(section: string): bool {
        return ctl.sections.indexOf(section) >= 0
    }
    // The close button saves an edited name first.
    function closeSaving() {
        ctl.saveName()
        ctl.close()
    }

    implicitWidth: 380
    implicitHeight: 380
    color: Theme.appBackground

    ChatSettingsController {
        id: ctl
        chatId: sheet.chatId
        onCloseRequested: sheet.closeRequested()
    }
    // Each time the sheet comes on screen (also when a docked preview that
    // covered it goes away).
    onVisibleChanged: if (visible) sheet.appear()
    Component.onCompleted: if (visible) sheet.appear()
    function appear() {
        ctl.appeared()
        sheet.forceActiveFocus()
    }

    // Escape that no control inside took (an open menu or alert closes first).
    SheetKeys {
        target: sheet
        handlesEscape: true
        onEscapePressed: sheet.closeSaving()
    }

    // The title and the close button stay put while the rows scroll under them.
    Item {
        id: bar
        objectName: "settingsBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 48
        z: 1
        Text {
            objectName: "settingsTitle"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 16 - closeButton.width - 20
            text: ctl.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.title3
            color: Theme.text
        }
        ThemedButton {
            id: closeButton
            objectName: "settingsClose"
            kind: ThemedButton.Link
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            Accessible.name: qsTr("Close")
            onClicked: sheet.closeSaving()
            contentItem: Item {
                implicitWidth: 28
                implicitHeight: 28
                Icon {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 12
                    color: Theme.secondaryText
                }
            }
            background: Rectangle {
                implicitWidth: 28
                implicitHeight: 28
                radius: 14
                color: closeButton.down ? Theme.selection : Theme.bubbleIn
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThemedScrollBar {}

        // A row the keyboard moves to below or above the visible part scrolls into view.
        function reveal(item: Item) {
            let inside = false
            for (let up = item; up && !inside; up = up.parent)
                inside = up === scroller.contentItem
            if (!inside)
                return
            const r = item.mapToItem(scroller.contentItem, 0, 0, item.width, item.height)
            const margin = 12
            if (r.y < scroller.contentY)
                scroller.contentY = Math.max(0, r.y - margin)
            else if (r.y + r.height > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(Math.max(0, scroller.contentHeight - scroller.height),
                                             r.y + r.height + margin - scroller.height)
        }
        // The focus that comes back to a row when an editor, menu or alert over the
        // panel closes (by way of the window itself) leaves the panel where the user
        // scrolled it.
        Connections {
            id: focusWatch
            target: sheet.Window.window
            property Item previous: null
            function onActiveFocusItemChanged() {
                const item = sheet.Window.activeFocusItem
                const from = focusWatch.previous
                const back = !from || from === sheet.Window.contentItem || FocusGuard.inPopup(from)
                focusWatch.previous = item
                if (item && !back)
                    scroller.reveal(item)
            }
        }

        Column {
            id: content
            x: 16
            y: 4
            width: scroller.width - 32
            spacing: 22

            PhotoNameSection {
                objectName: "photoNameSection"
                width: parent.width
                controller: ctl
            }
            ClaudeSection {
                objectName: "claudeSection"
                visible: sheet.shows("claude")
                width: parent.width
                controller: ctl
            }
            ProjectSection {
                objectName: "projectSection"
                visible: sheet.shows("project")
                width: parent.width
                controller: ctl
            }
            EnvFilesSection {
                objectName: "envFilesSection"
                visible: sheet.shows("envFiles")
                width: parent.width
                controller: ctl
            }
            HostingSection {
                objectName: "hostingSection"
                width: parent.width
                controller: ctl
            }
            AgentSwitchSection {
                objectName: "agentSwitchSection"
                visible: sheet.shows("agentSwitch")
                width: parent.width
                controller: ctl
            }
            MembersSection {
                objectName: "membersSection"
                visible: sheet.shows("members") || sheet.shows("participants")
                header: sheet.shows("members") ? qsTr("Members & roles") : Texts.l("Participants")
                width: parent.width
                controller: ctl
            }
            InviteSection {
                objectName: "inviteSection"
                visible: sheet.shows("invite")
                width: parent.width
                controller: ctl
            }
            ServerSection {
                objectName: "serverSection"
                visible: sheet.shows("server")
                width: parent.width
                controller: ctl
            }
            LeaveDeleteSection {
                objectName: "leaveDeleteSection"
                width: parent.width
                controller: ctl
            }
        }
    }

    // --- alerts ---------------------------------------------------------------------
    // Leave or delete, after sharedWithOthers; confirming closes the sheet first.
    SettingsAlert {
        objectName: "deleteDialog"
        shown: ctl.confirmDelete
        title: ctl.sharedWithOthers ? qsTr("Leave this conversation?") : qsTr("Delete this conversation?")
        message: ctl.sharedWithOthers ? qsTr("You'll be removed from this conversation.")
                                      : qsTr("This removes the conversation and its messages.")
        onDismissed: ctl.confirmDelete = false
        onOpened: deleteCancel.forceActiveFocus()
        ThemedButton {
            objectName: "deleteConfirm"
            kind: ThemedButton.Destructive
            width: parent.width
            text: ctl.sharedWithOthers ? qsTr("Leave") : qsTr("Delete")
            onClicked: {
                ctl.confirmDelete = false
                ctl.leaveOrDelete()
            }
        }
        ThemedButton {
            id: deleteCancel
            objectName: "deleteCancel"
            width: parent.width
            text: qsTr("Cancel")
            onClicked: ctl.confirmDelete = false
        }
    }
    SettingsAlert {
        objectName: "removeServerDialog"
        shown: ctl.confirmRemoveServer
        title: qsTr("Remove connection to this server?")
        message: qsTr("Conversations from this server disappear from this device. You stay a member on the server and can reconnect later.")
        onDismissed: ctl.confirmRemoveServer = false
        onOpened: removeServerCancel.forceActiveFocus()
        ThemedButton {
            objectName: "removeServerConfirm"
            kind: ThemedButton.Destructive
            width: parent.width
            text: qsTr("Remove connection")
            onClicked: {
                ctl.confirmRemoveServer = false
                ctl.removeServerConnection()
            }
        }
        ThemedButton {
            id: removeServerCancel
            objectName: "removeServerCancel"
            width: parent.width
            text: qsTr("Cancel")
            onClicked: ctl.confirmRemoveServer = false
        }
    }
    NewEnvFileDialog {
        objectName: "newEnvAlert"
        controller: ctl
    }
    SettingsAlert {
        objectName: "accountAlert"
        shown: sheet.hasAccountError
        title: Texts.l("Could not switch the account")
        message: sheet.hasAccountError ? ctl.accountError : ""
        onDismissed: ctl.dismissAccountError()
        defaultButton: accountAlertClose
        ThemedButton {
            id: accountAlertClose
            objectName: "accountAlertClose"
            kind: ThemedButton.Accent
            width: parent.width
            text: Texts.l("Close")
            onClicked: ctl.dismissAccountError()
        }
    }

    // --- presented sheets -----------------------------------------------------------
    SubSheetHost {
        objectName: "addMembersHost"
        shown: ctl.showAddMembers
        onDismissed: ctl.showAddMembers = false
        content: Component {
            AddGroupMembersSheet {
                chatId: ctl.chatId
                existingMemberIds: ctl.memberIds
                onFinished: ctl.showAddMembers = false
            }
        }
    }
    SubSheetHost {
        objectName: "filesHost"
        shown: ctl.showFiles
        onDismissed: ctl.showFiles = false
        content: Component {
            FileExplorerView {
                chatId: ctl.chatId
                onFinished: ctl.showFiles = false
            }
        }
    }
    // The project file editors follow the controller's state: each opening makes a
    // fresh editor (a new .env reference, a new one), which reads the file afresh,
    // and an editor whose state was cleared closes (a modal left open would take
    // every later click in the sheet).
    property Popup claudeMdEditor: null
    property Popup envFileEditor: null
    property string envFileEditorRef
    function syncEditors() {
        if (ctl.showClaudeMd && !sheet.claudeMdEditor)
            sheet.claudeMdEditor = claudeMdEditorComponent.createObject(sheet)
        else if (!ctl.showClaudeMd && sheet.claudeMdEditor)
            sheet.claudeMdEditor.close()
        const ref = ctl.editingEnvFile ? ctl.editingEnvFile.id : ""
        if (ref !== sheet.envFileEditorRef && sheet.envFileEditor) {
            const old = sheet.envFileEditor
            sheet.envFileEditor = null
            sheet.envFileEditorRef = ""
            old.close()
        }
        if (ref !== "" && ref !== sheet.envFileEditorRef) {
            sheet.envFileEditorRef = ref
            sheet.envFileEditor = envFileEditorComponent.createObject(sheet, {name: ctl.editingEnvFile.name})
        }
    }
    Connections {
        target: ctl
        function onStateChanged() { sheet.syncEditors() }
    }
    Component {
        id: claudeMdEditorComponent
        ClaudeMdEditor {
            id: claudeMdPopup
            objectName: "claudeMdHost"
            chatId: ctl.chatId
            onFinished: {
                if (sheet.claudeMdEditor === claudeMdPopup) {
                    sheet.claudeMdEditor = null
                    ctl.showClaudeMd = false
                }
                destroy()
            }
        }
    }
    Component {
        id: envFileEditorComponent
        EnvFileEditor {
            id: envFilePopup
            objectName: "envEditorHost"
            chatId: ctl.chatId
            envModel: ctl.envModel
            // An editor replaced by a newer reference leaves that one alone.
            onFinished: {
                if (sheet.envFileEditor === envFilePopup) {
                    sheet.envFileEditor = null
                    sheet.envFileEditorRef = ""
                    ctl.editingEnvFile = undefined
                }
                destroy()
            }
        }
    }
    // The add-account sheet is a popup of its own, as on the usage screen.
    AddClaudeAccountSheet {
        objectName: "addAccountHost"
        visible: ctl.addingAccount
        onClosed: ctl.addingAccount = false
    }
}
