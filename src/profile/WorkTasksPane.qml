pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The local to-do list: an entry field that adds at the top, rows that tick
// in place on a click and go with a full swipe.
Item {
    id: pane

    readonly property WorkTasksModel tasks: WorkTasksModel { store: Store }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            objectName: "tasksHeading"
            Layout.fillWidth: true
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 8
            text: Texts.l("Tasks")
            textFormat: Text.PlainText
            font.family: Theme.subheadline.family
            font.pixelSize: Theme.subheadline.pixelSize
            font.bold: true
            color: Theme.text
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 8
            Icon {
                name: "plus.circle"
                size: 16
                color: Theme.accentColor
            }
            ThemedTextField {
                id: entry
                objectName: "taskField"
                Layout.fillWidth: true
                placeholderText: Texts.l("Add a task")
                placeholderTextColor: Theme.secondaryText
                Accessible.name: Texts.l("Add a task")
                font: Theme.body
                color: Theme.text
                padding: 0
                framed: false
                onAccepted: {
                    pane.tasks.add(text)
                    text = ""
                    forceActiveFocus()
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: list
                objectName: "tasksList"
                anchors.fill: parent
                clip: true
                model: pane.tasks
                boundsBehavior: Flickable.StopAtBounds
                delegate: WorkSwipeRow {
                    id: taskRow
                    required property int index
                    required property string taskId
                    required property string title
                    required property bool done
                    objectName: "taskRow"
                    width: ListView.view.width
                    Accessible.name: title
                    onClicked: pane.tasks.toggle(index)
                    onDeleteRequested: pane.tasks.remove(index)
                    contentItem: RowLayout {
                        spacing: 10
                        Icon {
                            objectName: "taskTick"
                            name: taskRow.done ? "checkmark.circle.fill" : "circle"
                            size: 18
                            color: taskRow.done ? Theme.accentColor : Theme.secondaryText
                        }
                        Text {
                            objectName: "taskTitle"
                            Layout.fillWidth: true
                            text: taskRow.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: Theme.body.family
                            font.pixelSize: Theme.body.pixelSize
                            font.strikeout: taskRow.done
                            color: taskRow.done ? Theme.secondaryText : Theme.text
                        }
                    }
                }
            }
            Text {
                objectName: "tasksEmpty"
                anchors.fill: parent
                visible: pane.tasks.count === 0
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: Texts.l("No tasks yet")
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
}
