pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// One machine's folders, level by level from its home folder, the access level
// for the session, "Start here" and the "New folder" alert. It never closes
// the sheet: `finished` hands the new conversation's id (or none) to its owner.
FocusScope {
    id: root

    property int server: 0
    signal back()
    signal finished(var chatId)

    implicitWidth: 420
    implicitHeight: 520

    FolderBrowserModel {
        id: vm
        objectName: "folderBrowserModel"
        store: Store
        server: root.server
        onFinished: (chatId) => root.finished(chatId)
        onShowNewFolderChanged: if (showNewFolder) newFolderDialog.open()
    }
    StackView.onActivated: vm.appear()

    SheetBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: qsTr("Choose a folder")
        leadingSymbol: "chevron.left"
        leadingName: "browserBack"
        onLeadingClicked: root.back()
        trailingText: vm.creating ? qsTr("Starting…") : qsTr("Start here")
        trailingName: "startHereButton"
        trailingEnabled: vm.hasCurrent && !vm.creating
        onTrailingClicked: vm.startHere()
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        FolderLevelView {
            objectName: "folderLevel"
            anchors.fill: parent
            focus: true
            visible: vm.hasCurrent
            browser: vm
        }
        Column {
            objectName: "readingFolders"
            anchors.centerIn: parent
            spacing: 10
            visible: !vm.hasCurrent && vm.loading
            ThemedBusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Reading folders…")
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.secondaryText
            }
        }
        EmptyContent {
            objectName: "unreachable"
            anchors.fill: parent
            visible: !vm.hasCurrent && !vm.loading
            title: qsTr("Can't reach this machine")
            symbol: "exclamationmark.triangle"
            description: qsTr("Make sure it's online and signed in, then try again.")
            buttonText: qsTr("Retry")
            onButtonClicked: vm.retry()
        }
        ThemedBusyIndicator {
            objectName: "levelSpinner"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.topMargin: 8
            width: 22
            height: 22
            visible: vm.loading && vm.hasCurrent
            running: visible
        }
    }

    ThemedDialog {
        id: newFolderDialog
        objectName: "newFolderDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 300
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("New folder")
        onAboutToShow: Theme.applyPalette(newFolderDialog)
        onOpened: nameField.forceActiveFocus()
        onClosed: vm.showNewFolder = false
        // Return in the name field creates the folder.
        defaultButton: createButton
        header: Text {
            topPadding: 16
            text: newFolderDialog.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: Theme.headline
            color: Theme.text
        }
        Column {
            width: newFolderDialog.availableWidth
            spacing: 10
            Text {
                objectName: "newFolderMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: vm.hasCurrent ? qsTr("Inside %1").arg(vm.currentPath) : ""
                textFormat: Text.PlainText
                font: Theme.callout
                color: Theme.secondaryText
                wrapMode: Text.WrapAnywhere
            }
            ThemedTextField {
                id: nameField
                objectName: "newFolderField"
                width: parent.width
                placeholderText: qsTr("Folder name")
                Accessible.name: qsTr("Folder name")
                text: vm.newFolderName
                color: Theme.text
                placeholderTextColor: Theme.tertiaryText
                onTextEdited: vm.newFolderName = text
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                ThemedButton {
                    objectName: "newFolderCancel"
                    text: qsTr("Cancel")
                    Accessible.name: text
                    onClicked: newFolderDialog.close()
                }
                ThemedButton {
                    id: createButton
                    objectName: "newFolderCreate"
                    kind: ThemedButton.Accent
                    text: qsTr("Create")
                    Accessible.name: text
                    onClicked: {
                        newFolderDialog.close()
                        vm.createFolder()
                    }
                }
            }
        }
    }
}
