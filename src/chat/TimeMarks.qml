import QtQuick
import Velloran.Components

// The edited mark, the send time and the delivery mark (the clock of an unsent
// copy; one checkmark for an own message, two overlapping once another member
// has read it). The colour comes from the bubble.
Row {
    id: marks

    property bool edited: false
    property string timeText: ""
    property bool pending: false
    property bool isMine: false
    property bool readByOthers: false
    property color color: Theme.text

    spacing: 4

    Text {
        objectName: "editedMark"
        visible: marks.edited
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("edited")
        textFormat: Text.PlainText
        font: Theme.caption2
        color: marks.color
    }
    Text {
        objectName: "timeText"
        anchors.verticalCenter: parent.verticalCenter
        text: marks.timeText
        textFormat: Text.PlainText
        font: Theme.caption2
        color: marks.color
    }
    // The clock and the checkmarks are made only for the bubbles that show them.
    // qmllint disable unqualified
    Loader {
        active: marks.pending
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: Icon {
            objectName: "clockMark"
            name: "clock"
            size: 9
            color: marks.color
        }
    }
    Loader {
        active: !marks.pending && marks.isMine
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: Row {
            objectName: "checkMarks"
            spacing: -5
            Icon {
                name: "checkmark"
                size: 9
                color: marks.color
            }
            Icon {
                objectName: "secondCheck"
                visible: marks.readByOthers
                name: "checkmark"
                size: 9
                color: marks.color
            }
        }
    }
    // qmllint enable unqualified
}
