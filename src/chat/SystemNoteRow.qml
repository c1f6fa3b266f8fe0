import QtQuick
import Velloran.Components

// A server's system note: centred caption text, no bubble.
Item {
    id: note

    required property string noteText

    implicitHeight: label.implicitHeight + 10

    Text {
        id: label
        objectName: "noteText"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.chatHPad
        text: note.noteText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.caption
        color: Theme.secondaryText
    }
}
