import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// The new-conversation sheet: the machine picker leading to a machine's folder
// browser, or (no machine known, or the user asked) joining by invite code.
// Every exit closes it (`finished`); a started session is selected first.
FocusScope {
    id: root

    signal finished()

    implicitWidth: 420
    implicitHeight: 540

    NewChatSheetModel { id: sheetVm; objectName: "newChatSheetModel"; store: Store }

    AppBackground { anchors.fill: parent }
    // The sheet's host does not hand focus into its popup: take it, so the
    // arrow keys and Return work at once. Its controls follow the design's palette.
    Component.onCompleted: {
        Theme.applyPalette(root)
        forceActiveFocus()
    }

    // Switching branches destroys the other one, and with it a pushed browser.
    Loader {
        id: branch
        objectName: "newChatBranch"
        anchors.fill: parent
        focus: true
        sourceComponent: sheetVm.showsPicker ? pickerBranch : inviteBranch
    }
    Connections {
        target: branch.item
        ignoreUnknownSignals: true
        function onCancelRequested() { root.finished() }
        function onJoinRequested() { sheetVm.joinByCode = true }
        function onStarted(chatId: var) {
            sheetVm.finish(chatId)
            root.finished()
        }
    }

    Component {
        id: pickerBranch
        StackView {
            id: stack
            objectName: "newChatStack"
            signal cancelRequested()
            signal joinRequested()
            signal started(var chatId)
            focus: true
            initialItem: MachinePicker {
                focus: true
                onCancel: stack.cancelRequested()
                onJoinByCode: stack.joinRequested()
                onMachineChosen: (serverId) => {
                    const browser = stack.push(browserComponent, {server: serverId}) as RemoteFolderBrowser
                    browser.back.connect(() => stack.pop())
                    browser.finished.connect(stack.started)
                }
            }
            Component {
                id: browserComponent
                RemoteFolderBrowser { focus: true }
            }
        }
    }

    Component {
        id: inviteBranch
        FocusScope {
            id: invite
            objectName: "inviteBranch"
            signal cancelRequested()
            // The code field takes the keyboard as the branch shows.
            focus: true
            SheetBar {
                id: inviteBar
                anchors.left: parent.left
                anchors.right: parent.right
                title: qsTr("New conversation")
                leadingText: qsTr("Cancel")
                leadingName: "inviteCancel"
                onLeadingClicked: invite.cancelRequested()
            }
            Flickable {
                anchors.top: inviteBar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                contentHeight: join.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                JoinByCodeView {
                    id: join
                    width: parent.width
                    height: implicitHeight
                    focus: true
                    adding: true
                    onDone: invite.cancelRequested()
                }
            }
        }
    }
}
