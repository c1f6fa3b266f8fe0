pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components
import Velloran.NewChat

// The level on screen in the folder browser: its path, the access level, "Up a
// level", "New folder here" and the subfolders.
FocusScope {
    id: root

    required property FolderBrowserModel browser

    Flickable {
        anchors.fill: parent
        contentHeight: content.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 20
            y: 16
            width: parent.width - 40
            spacing: 6

            Rectangle {
                width: parent.width
                height: pathText.implicitHeight + 20
                radius: 10
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                TextEdit {
                    id: pathText
                    objectName: "currentPath"
                    x: 14
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.browser.currentPath
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font: Theme.monoCaption
                    color: Theme.secondaryText
                    selectionColor: Theme.selection
                    selectedTextColor: Theme.text
                }
            }

            Item { width: 1; height: 10 }
            Text {
                text: qsTr("What Claude may do")
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.secondaryText
                leftPadding: 12
            }
            Rectangle {
                width: parent.width
                height: accessColumn.height + 20
                radius: 10
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                Column {
                    id: accessColumn
                    x: 14
                    y: 10
                    width: parent.width - 28
                    spacing: 6
                    Item {
                        width: parent.width
                        height: picker.height
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Icon {
                                objectName: "permissionIcon"
                                anchors.verticalCenter: parent.verticalCenter
                                name: root.browser.permissionIcon
                                size: 16
                                color: Theme.accentColor
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Access level")
                                textFormat: Text.PlainText
                                font: Theme.body
                                color: Theme.text
                            }
                        }
                        ThemedComboBox {
                            id: picker
                            objectName: "permissionPicker"
                            anchors.right: parent.right
                            width: 170
                            model: root.browser.permissionLabels
                            currentIndex: root.browser.permissionIndex
                            Accessible.name: qsTr("Access level")
                            onActivated: (index) => root.browser.permissionIndex = index
                            Component.onCompleted: Theme.applyPalette(picker)
                        }
                    }
                    Text {
                        objectName: "permissionDetail"
                        width: parent.width
                        text: root.browser.permissionDetail
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }

            Item { width: 1; height: 10 }
            Rectangle {
                width: parent.width
                height: actions.height
                radius: 10
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                clip: true
                Column {
                    id: actions
                    width: parent.width
                    FolderActionRow {
                        objectName: "upALevel"
                        width: parent.width
                        visible: root.browser.canGoUp
                        symbol: "arrow.up.left"
                        label: qsTr("Up a level")
                        onActivated: root.browser.goUp()
                    }
                    FolderActionRow {
                        objectName: "newFolderHere"
                        width: parent.width
                        symbol: "folder.badge.plus"
                        label: qsTr("New folder here")
                        divider: false
                        onActivated: root.browser.beginNewFolder()
                    }
                }
            }

            Item { width: 1; height: 10 }
            Text {
                objectName: "subfoldersHeader"
                text: root.browser.folders.count > 0 ? qsTr("Subfolders") : qsTr("No subfolders")
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.secondaryText
                leftPadding: 12
            }
            Rectangle {
                width: parent.width
                height: list.height
                radius: 10
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                visible: list.count > 0
                clip: true
                ListView {
                    id: list
                    objectName: "folderList"
                    width: parent.width
                    height: contentHeight
                    interactive: false
                    focus: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    model: root.browser.folders
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Subfolders")
                    Keys.onReturnPressed: root.browser.open(currentIndex)
                    Keys.onEnterPressed: root.browser.open(currentIndex)
                    delegate: FolderActionRow {
                        id: folderRow
                        required property int index
                        required property string name
                        required property string path
                        objectName: "folderRow_" + name
                        width: ListView.view.width
                        activeFocusOnTab: false
                        symbol: "folder.fill"
                        symbolColor: Theme.text
                        label: name
                        chevron: true
                        divider: index < list.count - 1
                        highlighted: list.activeFocus && list.currentIndex === index
                        onActivated: {
                            list.currentIndex = index
                            root.browser.open(index)
                        }
                    }
                }
                FocusRing {
                    gap: -2
                    shown: list.activeFocus
                }
            }
        }
    }
}
