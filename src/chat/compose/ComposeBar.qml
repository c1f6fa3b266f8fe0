import QtQuick
import Velloran.Components
import Velloran.Chat
import Velloran.Voice

// The input row: the icon row and the field (or the recording row while the
// recorder runs), then the mic or the send icon. Return sends, Shift+Return
// adds a line at the end, Tab moves the focus on, Ctrl+V stages a clipboard
// image, a long press on the send icon sends with priority.
Item {
    id: bar

    required property ChatViewModel vm
    readonly property ComposeController compose: vm.compose
    readonly property AudioRecorder recorder: VoiceRecording.recorder
    readonly property bool recording: recorder !== null && recorder.isRecording
    readonly property bool editing: vm.composeState.editTargetId !== undefined
    readonly property bool showMic: (compose.draftBlank && !editing) || recording
    readonly property real lineHeight: fieldMetrics.height
    property alias field: input
    property alias icons: icons

    implicitHeight: Math.max(36, recording ? 46 : fieldBox.height) + 2 * Theme.composePad

    FontMetrics {
        id: fieldMetrics
        font: Theme.body
    }

    // The editing group.
    ComposerIcons {
        id: icons
        visible: !bar.recording
        x: Theme.composePad + 4
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.composePad + 4
        vm: bar.vm
    }

    Rectangle {
        id: fieldBox
        visible: !bar.recording
        anchors.left: icons.right
        anchors.leftMargin: 8
        anchors.right: rightPart.left
        anchors.rightMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.composePad
        height: Math.min(bar.lineHeight * 6, Math.max(bar.lineHeight, input.contentHeight)) + 14
        radius: 18
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

        Flickable {
            id: flick
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            contentWidth: width
            contentHeight: input.contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            function ensureVisible(r) {
                if (contentY >= r.y)
                    contentY = r.y
                else if (contentY + height <= r.y + r.height)
                    contentY = r.y + r.height - height
            }

            TextEdit {
                id: input
                objectName: "composeInput"
                width: flick.width
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font: Theme.body
                color: Theme.text
                selectionColor: Theme.selection
                selectByMouse: true
                onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
                onTextChanged: if (text !== bar.vm.composeState.draft) bar.vm.composeState.draft = text
                onActiveFocusChanged: bar.vm.composeState.inputFocused = activeFocus
                Keys.onPressed: event => {
                    const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    // Tab and Shift+Tab move the focus on, as in every other field.
                    const tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab
                    if (tab && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
                        event.accepted = true
                        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                        const next = input.nextItemInFocusChain(forward)
                        if (next)
                            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                    } else if (enter) {
                        event.accepted = true
                        if (input.inputMethodComposing)
                            return
                        if (event.modifiers & Qt.ShiftModifier) {
                            bar.compose.appendLineBreak()
                            input.cursorPosition = input.length
                        } else {
                            bar.compose.send(false)
                        }
                    } else if (event.key === Qt.Key_V && (event.modifiers & Qt.ControlModifier) && bar.compose.pasteStagesImage) {
                        event.accepted = true
                        bar.compose.pasteImage()
                    }
                }

                Text {
                    visible: input.length === 0 && !input.inputMethodComposing
                    text: qsTr("Message")
                    font: Theme.body
                    color: Theme.secondaryText
                }
            }
        }
    }

    RecordingRow {
        objectName: "recordingRow"
        visible: bar.recording
        anchors.left: parent.left
        anchors.leftMargin: Theme.composePad
        anchors.right: rightPart.left
        anchors.rightMargin: 8
        anchors.verticalCenter: rightPart.verticalCenter
        compose: bar.compose
    }

    // The mic or the send icon.
    Item {
        id: rightPart
        width: 36
        height: 36
        anchors.right: parent.right
        anchors.rightMargin: Theme.composePad
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.composePad + Math.max(0, (bar.lineHeight + 14 - 36) / 2)

        Item {
            id: mic
            objectName: "micButton"
            anchors.fill: parent
            visible: bar.showMic
            scale: bar.recording ? 1.15 : 1.0
            Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: bar.recording ? Theme.red : Theme.accentColor
            }
            Icon {
                anchors.centerIn: parent
                name: "mic.fill"
                size: 17
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (!bar.recording) bar.compose.startRecording()
            }
        }

        Item {
            id: sendIcon
            objectName: "sendIcon"
            anchors.fill: parent
            visible: !bar.showMic
            Icon {
                anchors.centerIn: parent
                name: bar.editing ? "uim-check-circle" : "uim-arrow-circle-up"
                size: 30
                color: Theme.accentColor
            }
            LongPress {
                id: press
                onTapped: bar.compose.send(false)
                onLongPressed: bar.compose.send(true)
            }
            MouseArea {
                anchors.fill: parent
                onPressed: mouse => press.press(mouse.x, mouse.y)
                onPositionChanged: mouse => press.move(mouse.x, mouse.y)
                onReleased: press.release()
                onCanceled: press.cancel()
            }
        }
    }

    // Ctrl+Return sends; Ctrl+V stages an image while the field is unfocused.
    Shortcut {
        sequence: "Ctrl+Return"
        enabled: bar.vm.composeState.pendingImageCount === 0 && bar.vm.composeState.pendingFileCount === 0
        onActivated: bar.compose.send(false)
    }
    Shortcut {
        sequence: "Ctrl+V"
        enabled: !input.activeFocus && !bar.recording && bar.compose.pasteStagesImage
                 && bar.vm.composeState.pendingImageCount === 0 && bar.vm.composeState.pendingFileCount === 0
        onActivated: bar.compose.pasteImage()
    }

    Connections {
        target: bar.vm.composeState
        // A late request leaves the keyboard where the user has put it since.
        function onFocusRequested(late: bool) {
            if (!late || FocusGuard.lateRequestAllowed(input))
                input.forceActiveFocus()
        }
        // The field follows the draft; a typed change writes it back.
        function onDraftChanged() {
            if (input.text !== bar.vm.composeState.draft) {
                input.text = bar.vm.composeState.draft
                input.cursorPosition = input.length
            }
        }
    }
    // A restored draft: what the user types next goes after it.
    Component.onCompleted: {
        input.text = bar.vm.composeState.draft
        input.cursorPosition = input.length
    }
    Connections {
        target: bar.compose
        function onFocusCleared() { input.focus = false }
    }
}
