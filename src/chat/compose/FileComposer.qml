pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Dialogs
import Velloran.Components
import Velloran.Chat

// The review of the staged files: a row per file with its symbol, name and
// size, more files from disk, and one message sent after them. Escape
// discards the files and the message.
Popup {
    id: sheet

    required property ChatViewModel vm
    readonly property FileReviewModel files: vm.compose.files
    property alias addDialog: addPicker

    modal: true
    // The design's dim behind it, lighter in the light design.
    T.Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(Math.max(460, parent.width * 0.5), parent.width) : 460
    height: parent ? Math.min(Math.max(420, parent.height * 0.6), parent.height) : 420
    padding: 0
    onOpened: {
        caption.forceActiveFocus()
        caption.cursorPosition = caption.length  // after a caption taken from the draft
    }

    function send() { sheet.vm.compose.sendPendingFiles() }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    Shortcut {
        sequence: "Ctrl+Return"
        enabled: sheet.opened
        onActivated: sheet.send()
    }

    ThemedFileDialog {
        id: addPicker
        objectName: "addFilesPicker"
        // The sheet is no item: the window is the one its content is shown in.
        parentWindow: content.Window.window
        fileMode: FileDialog.OpenFiles
        nameFilters: ["All files (*)"]
        onAccepted: sheet.vm.compose.addFiles(selectedFiles)
    }

    Item {
        id: content
        anchors.fill: parent
        Item {
            id: header
            width: parent.width
            height: title.implicitHeight + 24
            Text {
                id: title
                objectName: "fileSheetTitle"
                anchors.centerIn: parent
                text: sheet.files.count <= 1 ? qsTr("Send File") : qsTr("Send %1 Files").arg(sheet.files.count)
                font: Theme.headline
                color: Theme.text
            }
            Text {
                objectName: "fileSheetCancel"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Cancel")
                font: Theme.body
                color: Theme.accentText
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    onClicked: sheet.vm.compose.cancelFiles()
                }
            }
            Item {
                objectName: "addFilesButton"
                width: 24
                height: 24
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    anchors.centerIn: parent
                    name: "plus"
                    size: 16
                    color: Theme.accentColor
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: addPicker.open()
                }
            }
        }
        Rectangle {
            id: topLine
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }

        ListView {
            id: list
            objectName: "fileList"
            anchors.top: topLine.bottom
            anchors.bottom: captionBar.top
            width: parent.width
            clip: true
            spacing: 8
            topMargin: 16
            bottomMargin: 16
            model: sheet.files
            ScrollBar.vertical: ThemedScrollBar {}
            delegate: Rectangle {
                id: row
                required property string fileId
                required property string name
                required property string icon
                required property string size
                objectName: "fileRow_" + name
                x: 16
                width: list.width - 32
                height: Math.max(28, texts.implicitHeight) + 22
                radius: 11
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                Item {
                    id: symbol
                    x: 11
                    width: 28
                    height: 28
                    anchors.verticalCenter: parent.verticalCenter
                    Icon {
                        objectName: "fileIcon"
                        anchors.centerIn: parent
                        name: row.icon
                        size: 20
                        color: Theme.accentColor
                    }
                }
                Column {
                    id: texts
                    anchors.left: symbol.right
                    anchors.leftMargin: 10
                    anchors.right: remove.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        width: parent.width
                        text: row.name
                        textFormat: Text.PlainText
                        font: Theme.subheadline
                        color: Theme.text
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "fileSize"
                        text: row.size
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Item {
                    id: remove
                    objectName: "fileRemove"
                    width: 18
                    height: 18
                    anchors.right: parent.right
                    anchors.rightMargin: 11
                    anchors.verticalCenter: parent.verticalCenter
                    Icon {
                        anchors.fill: parent
                        name: "xmark.circle.fill"
                        size: 18
                        color: Theme.secondaryText
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.files.remove(row.fileId)
                    }
                }
            }
        }

        Rectangle {
            id: captionBar
            anchors.bottom: parent.bottom
            width: parent.width
            height: captionBox.height + 25
            radius: 12
            color: Theme.material
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }
            Rectangle {
                id: captionBox
                x: 12
                y: 13
                width: parent.width - 24 - 30 - 8
                height: Math.min(captionMetrics.height * 4, Math.max(captionMetrics.height, caption.contentHeight)) + 14
                radius: 18
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                FontMetrics {
                    id: captionMetrics
                    font: Theme.body
                }
                Flickable {
                    id: captionFlick
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 7
                    anchors.bottomMargin: 7
                    contentWidth: width
                    contentHeight: caption.contentHeight
                    clip: true
                    TextEdit {
                        id: caption
                        objectName: "fileCaption"
                        width: captionFlick.width
                        text: sheet.vm.composeState.fileCaption
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font: Theme.body
                        color: Theme.text
                        selectByMouse: true
                        onTextChanged: if (text !== sheet.vm.composeState.fileCaption) sheet.vm.composeState.fileCaption = text
                        Keys.onPressed: event => {
                            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                return
                            event.accepted = true
                            if (caption.inputMethodComposing)
                                return
                            if (event.modifiers & Qt.ShiftModifier)
                                caption.insert(caption.length, "\n")
                            else
                                sheet.send()
                        }
                        Text {
                            visible: caption.length === 0
                            text: qsTr("Add a message…")
                            font: Theme.body
                            color: Theme.secondaryText
                        }
                    }
                }
            }
            Item {
                objectName: "fileSendButton"
                width: 30
                height: 30
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.bottom: captionBox.bottom
                anchors.bottomMargin: (captionMetrics.height + 14 - 30) / 2
                Icon {
                    anchors.fill: parent
                    name: "uim-arrow-circle-up"
                    size: 30
                    color: Theme.accentColor
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sheet.send()
                }
            }
        }
    }
}
