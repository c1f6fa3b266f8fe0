import QtQuick
import QtQuick.Layouts
import Velloran.Components

// An agent conversation running on a machine: folder, title, a green dot while
// its machine answers, chevron. The click is handled by the list.
RowLayout {
    id: row

    property string title
    property bool answering

    spacing: 11

    Item {
        implicitWidth: 22
        implicitHeight: 16
        Icon {
            anchors.centerIn: parent
            name: "folder.fill"
            size: 14
            color: Theme.accentColor
        }
    }
    Text {
        objectName: "conversationTitle"
        Layout.fillWidth: true
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.body
        color: Theme.text
    }
    StatusDot {
        objectName: "conversationDot"
        Layout.leftMargin: 8
        visible: row.answering
        diameter: 7
        ring: 0
        color: Theme.green
    }
    Icon {
        name: "chevron.right"
        size: 10
        color: Theme.tertiaryText
    }
}
