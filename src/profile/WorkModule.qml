pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The work screen: local documents beside the local task list. A click on a
// row opens the document in the editor, "+" a new one; a full swipe deletes.
AppBackground {
    id: module
    objectName: "workModule"

    readonly property WorkDocsModel docs: WorkDocsModel { store: Store }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 34
            Layout.bottomMargin: 10
            Text {
                objectName: "workTitle"
                Layout.leftMargin: 8
                Layout.fillWidth: true
                text: Texts.l("Work")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
            }
            ThemedButton {
                id: add
                objectName: "newDocButton"
                kind: ThemedButton.Link
                padding: 0
                Accessible.name: "New document"
                onClicked: editor.openOn("", "", "")
                background: Rectangle {
                    radius: width / 2
                    color: "transparent"
                }
                contentItem: Icon {
                    name: "plus.circle.fill"
                    size: Theme.title2.pixelSize
                    color: Theme.accentColor
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ListView {
                    id: list
                    objectName: "docsList"
                    anchors.fill: parent
                    clip: true
                    model: module.docs
                    keyNavigationEnabled: true
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: WorkSwipeRow {
                        id: docRow
                        required property int index
                        required property string docId
                        required property string title
                        required property string body
                        required property string rowTitle
                        required property string rowBody
                        objectName: "docRow"
                        width: ListView.view.width
                        Accessible.name: rowTitle
                        onClicked: editor.openOn(docId, title, body)
                        onDeleteRequested: module.docs.remove(index)
                        contentItem: Column {
                            spacing: 2
                            Text {
                                objectName: "docRowTitle"
                                width: parent.width
                                text: docRow.rowTitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: Theme.headline
                                color: Theme.text
                            }
                            Text {
                                objectName: "docRowBody"
                                width: parent.width
                                text: docRow.rowBody
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
                EmptyContent {
                    objectName: "docsEmpty"
                    anchors.fill: parent
                    visible: module.docs.count === 0
                    color: "transparent"
                    symbol: "doc.text"
                    title: Texts.l("No documents")
                    description: Texts.l("Create a shared document with +.")
                }
            }
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: Theme.divider
            }
            WorkTasksPane {
                objectName: "workTasksPane"
                Layout.preferredWidth: 300
                Layout.fillHeight: true
            }
        }
    }

    DocEditor {
        id: editor
        docs: module.docs
    }
}
