import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// The read-only viewer of one host file: its text as it arrives (up to the
// cap), or why it cannot be shown. The save button always saves the file.
FocusScope {
    id: viewer

    // Set by the explorer that pushes it (required properties do not reach
    // StackView pages in Qt 6.4).
    property double chatId
    property FileSaver saver
    // Given as the viewer is pushed.
    property string path
    property string name
    signal back()

    readonly property FileViewerModel model: vm

    FileViewerModel {
        id: vm
        objectName: "viewerModel"
        store: Store
        chatId: viewer.chatId
        path: viewer.path
        name: viewer.name
        onAppended: (chunk) => fileText.insert(fileText.length, chunk)
    }
    Component.onCompleted: vm.load()

    // Escape closes the viewer, before any sheet around the explorer sees it.
    Keys.onShortcutOverride: (event) => { event.accepted = (event.key === Qt.Key_Escape) }
    Keys.onEscapePressed: viewer.back()

    AppBackground { anchors.fill: parent }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44
        color: Theme.panel

        ThemedButton {
            objectName: "backButton"
            kind: ThemedButton.Link
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2039 " + qsTr("Back")
            Accessible.name: qsTr("Back")
            font: Theme.body
            onClicked: viewer.back()
        }
        Text {
            objectName: "viewerTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 200)
            text: viewer.name
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: Theme.headline
            color: Theme.text
        }
        ThemedButton {
            id: saveButton
            objectName: "viewerSaveButton"
            kind: ThemedButton.Link
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            symbol: "square.and.arrow.down"
            symbolSize: 18
            background: Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 6
                color: Theme.selection
                visible: saveButton.down || saveButton.visualFocus
            }
            Accessible.name: "Save\u2026"
            // Not over the save dialog the button opens (the pointer still rests on it).
            ThemedToolTip {
                visible: saveButton.hovered && !viewer.saver.saving && !viewer.saver.choosing
                text: "Save\u2026"
            }
            onClicked: viewer.saver.save(viewer.chatId, vm.entries())
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }

    Item {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        EmptyContent {
            objectName: "binaryState"
            anchors.fill: parent
            visible: vm.error === "binary"
            symbol: "doc.questionmark"
            title: qsTr("Can't preview this file")
            description: qsTr("This looks like a binary file (image, archive, …), not text.")
        }
        EmptyContent {
            objectName: "failedState"
            anchors.fill: parent
            visible: vm.error !== "" && vm.error !== "binary"
            symbol: "exclamationmark.triangle"
            title: qsTr("Couldn't open file")
            description: qsTr("The Mac couldn't read it. Make sure the app is open.")
        }
        Column {
            objectName: "readingState"
            anchors.centerIn: parent
            visible: vm.error === "" && vm.content === "" && vm.loading
            spacing: 8
            ThemedBusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            Text {
                text: qsTr("Reading %1…").arg(viewer.name)
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.secondaryText
            }
        }

        Flickable {
            id: scroller
            objectName: "textScroller"
            anchors.fill: parent
            visible: vm.error === "" && !(vm.content === "" && vm.loading)
            clip: true
            focus: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: Math.max(width, fileText.implicitWidth)
            contentHeight: fileText.implicitHeight
            ScrollBar.vertical: ThemedScrollBar {}
            ScrollBar.horizontal: ThemedScrollBar {}

            // The text grows by insertion as chunks arrive.
            TextEdit {
                id: fileText
                objectName: "fileText"
                width: scroller.contentWidth
                padding: 12
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.NoWrap
                font: Theme.monoFootnote
                color: Theme.text
                selectionColor: Theme.selection

                Text {
                    objectName: "emptyFileText"
                    x: 12
                    y: 12
                    visible: vm.content === "" && !vm.loading
                    text: "(empty file)"
                    textFormat: Text.PlainText
                    font: Theme.monoFootnote
                    color: Theme.secondaryText
                }
            }
        }

        Rectangle {
            objectName: "loadingBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            visible: scroller.visible && vm.loading
            width: 36
            height: 36
            radius: 18
            color: Theme.material
            ThemedBusyIndicator {
                anchors.fill: parent
                anchors.margins: 8
                running: parent.visible
            }
        }
        Rectangle {
            objectName: "truncatedBadge"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            visible: scroller.visible && !vm.loading && vm.truncated
            width: badgeText.implicitWidth + 24
            height: badgeText.implicitHeight + 12
            radius: height / 2
            color: Theme.material
            Text {
                id: badgeText
                objectName: "truncatedText"
                anchors.centerIn: parent
                text: qsTr("Showing the first %1 — file is larger.").arg(vm.capText)
                textFormat: Text.PlainText
                font: Theme.caption2
                color: Theme.secondaryText
            }
        }
    }
}
