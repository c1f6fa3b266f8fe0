pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// One folder of the host file browser: its own listing, asked of the host once
// when the level is made, with the selection mode and the saving of files.
FocusScope {
    id: level

    // Set by the explorer that pushes it (required properties do not reach
    // StackView pages in Qt 6.4).
    property double chatId
    property FileSaver saver
    // Given as the level is pushed.
    property string path
    property string title
    // The root level closes the explorer ("Done"); deeper ones go back.
    property bool isRoot: false
    signal back()
    signal done()
    signal openEntry(var entry)

    readonly property FileLevelModel model: vm

    FileLevelModel {
        id: vm
        objectName: "levelModel"
        store: Store
        chatId: level.chatId
        path: level.path
        title: level.title
        onOpenRequested: (entry) => level.openEntry(entry)
    }
    Component.onCompleted: vm.load()

    AppBackground { anchors.fill: parent }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 44
        color: Theme.panel

        ThemedButton {
            objectName: level.isRoot ? "doneButton" : "backButton"
            kind: ThemedButton.Link
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: level.isRoot ? qsTr("Done") : "\u2039 " + qsTr("Back")
            Accessible.name: level.isRoot ? qsTr("Done") : qsTr("Back")
            font: Theme.body
            onClicked: level.isRoot ? level.done() : level.back()
        }
        Text {
            objectName: "levelTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 260)
            text: level.title
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font: Theme.headline
            color: Theme.text
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            ThemedButton {
                objectName: "selectButton"
                kind: ThemedButton.Link
                visible: vm.hasFiles
                text: vm.selecting ? qsTr("Cancel") : qsTr("Select")
                Accessible.name: text
                font: Theme.body
                onClicked: vm.selecting = !vm.selecting
            }
            ThemedButton {
                objectName: "saveMarkedButton"
                kind: ThemedButton.Link
                visible: vm.selecting
                enabled: vm.markedCount > 0
                text: vm.markedCount === 0 ? qsTr("Save") : qsTr("Save %1").arg(vm.markedCount)
                Accessible.name: text
                symbol: "square.and.arrow.down"
                symbolSize: 14
                font: Theme.body
                onClicked: level.saver.save(level.chatId, vm.takeMarked())
            }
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

        Column {
            objectName: "readingState"
            anchors.centerIn: parent
            visible: vm.state === "loading"
            spacing: 8
            ThemedBusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            Text {
                text: qsTr("Reading…")
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.secondaryText
            }
        }

        EmptyContent {
            objectName: "unreachableState"
            anchors.fill: parent
            visible: vm.state === "unreachable"
            symbol: "exclamationmark.triangle"
            title: qsTr("Can't reach your Mac")
            description: qsTr("Make sure the Velloran Mac app is open and signed in.")
            buttonText: qsTr("Retry")
            onButtonClicked: vm.load()
        }

        // The path and the privacy notice stay above the entries; the footer
        // under them.
        FileListingHeader {
            id: listingHeader
            anchors.left: parent.left
            anchors.right: parent.right
            visible: vm.state === "listing"
            model: vm
        }
        Text {
            id: truncatedFooter
            objectName: "truncatedFooter"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: vm.state === "listing" && vm.truncated
            height: visible ? implicitHeight : 0
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 8
            text: qsTr("This folder has more items than shown — open it in a session to see all.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.caption
            color: Theme.secondaryText
        }

        ListView {
            id: list
            objectName: "entryList"
            anchors.top: listingHeader.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: truncatedFooter.top
            visible: vm.state === "listing"
            focus: true
            clip: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            model: vm
            ScrollBar.vertical: ThemedScrollBar {}
            Keys.onReturnPressed: vm.activate(list.currentIndex)
            Keys.onEnterPressed: vm.activate(list.currentIndex)
            Keys.onSpacePressed: vm.toggle(list.currentIndex)
            Keys.onMenuPressed: (list.currentItem as FileEntryRow)?.requestMenu()

            delegate: FileEntryRow {
                width: list.width
                selecting: vm.selecting
                current: ListView.isCurrentItem && list.activeFocus
                onActivated: (row) => vm.activate(row)
                onMenuRequested: (row, source, at) => rowMenu.popupFor(row, source, at)
            }
        }
    }

    ThemedMenu {
        id: rowMenu
        objectName: "rowMenu"
        property int row: -1
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Rows ask for it only for a file outside selection mode.
        function popupFor(row: int, source: Item, at: point) {
            rowMenu.row = row
            rowMenu.popup(source, at.x, at.y)
        }
        ThemedMenuItem {
            objectName: "saveOneItem"
            text: "Save\u2026"
            symbol: "square.and.arrow.down"
            onTriggered: level.saver.save(level.chatId, [vm.entry(rowMenu.row)])
        }
    }
}
