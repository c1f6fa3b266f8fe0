pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components

// A list row of the work screen with the trailing "Delete": a swipe to the
// left across more than half the row deletes it, with no confirmation.
ThemedSwipeDelegate {
    id: row

    signal deleteRequested()

    topPadding: Theme.rowInsetTop
    bottomPadding: Theme.rowInsetBottom
    leftPadding: Theme.rowInsetLeading
    rightPadding: Theme.rowInsetTrailing
    Accessible.role: Accessible.ListItem
    Accessible.onPressAction: row.clicked()

    background: Rectangle {
        color: row.down || row.visualFocus ? Theme.selection : Theme.appBackground
    }
    swipe.right: Rectangle {
        objectName: "deleteAction"
        width: row.width
        height: row.height
        color: Theme.red
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "trash"
                size: 16
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.l("Delete")
                textFormat: Text.PlainText
                font: Theme.callout
                color: "white"
            }
        }
    }
    swipe.onCompleted: row.deleteRequested()
}
