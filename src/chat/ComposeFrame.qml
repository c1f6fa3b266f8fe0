import QtQuick
import Velloran.Components
import Velloran.Chat

// The compose area: mention list, edit banner, tool chips and the input row on
// the app background, with the two review sheets, each open exactly while its
// staged list holds something (the image sheet first). Any dismissal of a
// sheet empties its list and caption. The clipboard is checked for an image
// on first show (right after the first frame) and on each return to the app.
AppBackground {
    id: frame

    required property ChatViewModel vm
    readonly property ComposeController compose: vm.compose
    property alias bar: bar
    // The two review sheets and the reset dialog, each made the first time it is
    // needed: most openings of a conversation show none of them.
    property ImageComposer imageSheet: null
    property FileComposer fileSheet: null
    property ResetContextDialog resetDialog: null

    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: frame.width

        MentionList {
            objectName: "mentionList"
            width: column.width
            compose: frame.compose
        }
        ComposeBanner {
            objectName: "editBanner"
            width: column.width
            visible: bar.editing
            height: visible ? implicitHeight : 0
            icon: "pencil"
            title: qsTr("Edit message")
            subtitle: frame.compose.editText
            onCancelled: frame.compose.cancelEdit()
        }
        ToolChips {
            objectName: "toolChips"
            width: column.width
            compose: frame.compose
        }
        ComposeBar {
            id: bar
            width: column.width
            vm: frame.vm
        }
    }

    // qmllint disable unqualified
    Component {
        id: imageSheetComponent
        ImageComposer {
            objectName: "imageSheet"
            vm: frame.vm
            onClosed: if (frame.vm.composeState.pendingImageCount > 0) frame.compose.cancelImages()
            onVisibleChanged: if (!visible) frame.syncSheets()
        }
    }
    Component {
        id: fileSheetComponent
        FileComposer {
            objectName: "fileSheet"
            vm: frame.vm
            onClosed: {
                if (frame.vm.composeState.pendingFileCount > 0)
                    frame.compose.cancelFiles()
            }
        }
    }
    Component {
        id: resetDialogComponent
        ResetContextDialog {
            objectName: "resetDialog"
            vm: frame.vm
        }
    }
    // qmllint enable unqualified

    function syncSheets() {
        if (vm.composeState.pendingImageCount > 0 && !imageSheet)
            imageSheet = imageSheetComponent.createObject(frame) as ImageComposer
        if (vm.composeState.pendingFileCount > 0 && !fileSheet)
            fileSheet = fileSheetComponent.createObject(frame) as FileComposer
        if (vm.composeState.pendingImageCount > 0 && !imageSheet.visible)
            imageSheet.open()
        else if (vm.composeState.pendingImageCount === 0 && imageSheet?.visible)
            imageSheet.close()
        // One sheet at a time: the file sheet waits for the image sheet.
        const files = vm.composeState.pendingFileCount > 0 && !imageSheet?.visible
        if (files && !fileSheet.visible)
            fileSheet.open()
        else if (vm.composeState.pendingFileCount === 0 && fileSheet?.visible)
            fileSheet.close()
    }

    Connections {
        target: frame.vm.composeState
        function onPendingImagesChanged() { frame.syncSheets() }
        function onPendingFilesChanged() { frame.syncSheets() }
        function onShowClearConfirmChanged() {
            if (frame.vm.composeState.showClearConfirm) {
                if (!frame.resetDialog)
                    frame.resetDialog = resetDialogComponent.createObject(frame) as ResetContextDialog
                frame.resetDialog.open()
            } else if (frame.resetDialog) {
                frame.resetDialog.close()
            }
        }
    }
    Connections {
        target: frame.Window.window
        function onActiveChanged() {
            if (frame.Window.window && frame.Window.window.active)
                frame.compose.refreshCanPaste()
        }
    }
    Component.onCompleted: {
        frame.compose.refreshCanPasteOnceDrawn(frame)
        syncSheets()
    }
}
