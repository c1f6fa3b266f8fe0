import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velloran.Components
import Velloran.Chat

// One .env file of a conversation's working folder, read from its host when the
// sheet opens and written back on "Save" (a new name is created then). Below the
// text, "Copy all" puts the whole text on the clipboard. Modal over the window;
// Escape and "Close" dismiss it at once, a read or write under way finishes on
// its own.
Popup {
    id: dialog

    property var chatId
    // The file's name, shown as it is.
    property string name
    // The list to reload once a save is confirmed.
    property QtObject envModel
    // The dialog went away (saved or closed); the owner drops it.
    signal finished()

    readonly property ProjectFileEditor editor: controller

    modal: true
    // The design's dim behind it, lighter in the light design.
    T.Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.max(480, Math.min(640, parent.width - 40)) : 480
    height: parent ? Math.max(460, Math.min(600, parent.height - 40)) : 460
    padding: 0
    onClosed: {
        controller.close()
        dialog.finished()
    }
    // Opened once it is placed in its window.
    Component.onCompleted: {
        openLater.start()
        controller.load()
    }

    Timer {
        id: openLater
        interval: 0
        onTriggered: dialog.open()
    }

    // The text takes the keyboard as soon as it can be edited (open and read), so
    // what the user types goes into the file from the first key.
    readonly property bool editable: dialog.opened && !controller.loading && !controller.loadFailed
    onEditableChanged: if (editable) area.forceActiveFocus()

    ProjectFileEditor {
        id: controller
        chatId: dialog.chatId !== undefined && dialog.chatId !== null ? dialog.chatId : 0 // qmllint disable
        name: dialog.name
        envModel: dialog.envModel
        onCloseRequested: dialog.close()
    }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    contentItem: Item { // qmllint disable
        id: sheetBody
        // A popup's controls keep the palette they were made with: the theme gives
        // them its colours here and keeps them in step with a change of design.
        Component.onCompleted: Theme.applySheetPalette(sheetBody)
        Text {
            id: title
            objectName: "editorTitle"
            x: 16
            y: 14
            width: parent.width - 32
            text: dialog.name
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: Theme.headline
            color: Theme.text
        }

        Item {
            id: body
            anchors.top: title.bottom
            anchors.topMargin: 10
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: toolbar.top

            Column {
                objectName: "editorLoading"
                visible: controller.loading
                anchors.centerIn: parent
                spacing: 8
                ThemedBusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                    width: 28
                    height: 28
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Loading…")
                    font: Theme.body
                    color: Theme.secondaryText
                }
            }

            EmptyContent {
                objectName: "editorFailed"
                visible: !controller.loading && controller.loadFailed
                anchors.fill: parent
                title: qsTr("Couldn’t load %1").arg(dialog.name)
                symbol: "exclamationmark.triangle"
                description: qsTr("The host didn’t respond. Make sure it’s online and try again.")
                buttonText: qsTr("Retry")
                onButtonClicked: controller.load()
            }

            Item {
                id: column
                visible: !controller.loading && !controller.loadFailed
                anchors.fill: parent

                Item {
                    id: inset
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: footerDivider.top
                    anchors.margins: 8

                    ThemedScrollView {
                        anchors.fill: parent
                        ThemedTextArea {
                            id: area
                            objectName: "editorText"
                            Accessible.name: dialog.name
                            text: controller.text
                            readOnly: controller.readOnly
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            font: Theme.bodyMono
                            color: Theme.text
                            selectionColor: Theme.selection
                            fillColor: Theme.appBackground
                            // Inside the edge: the scroll view clips what lies outside.
                            ringGap: -3
                            onTextChanged: if (area.text !== controller.text) controller.text = area.text
                        }
                    }
                    // Drawn over the empty editor only; clicks go through to it.
                    Text {
                        objectName: "envPlaceholder"
                        visible: controller.text === ""
                        x: 13
                        y: 16
                        text: "# One per line, e.g.\n# MODEL_API_KEY=sk-…\n# DATABASE_URL=postgresql://…"
                        textFormat: Text.PlainText
                        font: Theme.bodyMono
                        color: Theme.secondaryText
                    }
                }

                Rectangle {
                    id: footerDivider
                    anchors.bottom: footer.top
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }
                Item {
                    id: footer
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: copyButton.implicitHeight + 16

                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 16
                        ThemedButton {
                            id: copyButton
                            objectName: "copyAllButton"
                            kind: ThemedButton.Link
                            enabled: controller.text !== ""
                            text: controller.copied ? qsTr("Copied") : qsTr("Copy all")
                            font: Theme.callout
                            symbol: controller.copied ? "checkmark" : "doc.on.doc"
                            symbolSize: 14
                            onClicked: controller.copyAll()
                        }
                    }
                }

                Rectangle {
                    objectName: "saveFailedNotice"
                    visible: controller.saveFailed
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 18
                    width: noticeText.implicitWidth + 24
                    height: noticeText.implicitHeight + 12
                    radius: height / 2
                    color: Theme.red
                    Text {
                        id: noticeText
                        anchors.centerIn: parent
                        text: qsTr("Couldn’t save — try again.")
                        font: Theme.caption
                        color: "white"
                    }
                }
            }
        }

        Rectangle {
            anchors.bottom: toolbar.top
            width: parent.width
            height: 1
            color: Theme.divider
        }
        Item {
            id: toolbar
            anchors.bottom: parent.bottom
            width: parent.width
            height: 48

            ThemedButton {
                objectName: "editorClose"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Close")
                font: Theme.body
                onClicked: controller.close()
            }
            Text {
                objectName: "readOnlyNotice"
                visible: controller.readOnly && !controller.loading && !controller.loadFailed
                anchors.centerIn: parent
                width: parent.width - 200
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("This file is too long to edit here.")
                elide: Text.ElideRight
                font: Theme.callout
                color: Theme.secondaryText
            }
            ThemedBusyIndicator {
                objectName: "editorSaving"
                visible: controller.saving
                running: visible
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
            }
            ThemedButton {
                objectName: "editorSave"
                kind: ThemedButton.Accent
                visible: !controller.saving
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Save")
                font: Theme.body
                enabled: controller.canSave
                onClicked: controller.save()
            }
        }
    }
}
