import QtQuick
import Velloran.Components

// A message as plain text: sender line, text and time; mine on the trailing side.
Item {
    id: row

    required property string senderName
    required property string text
    required property string timeText
    required property bool isMine
    required property bool showSender
    required property bool pending

    implicitHeight: bubble.height

    Rectangle {
        id: bubble
        x: row.isMine ? row.width - width - Theme.chatHPad : Theme.chatHPad
        width: Math.min(row.width * 0.72, Math.max(body.implicitWidth, sender.implicitWidth, time.implicitWidth) + 24)
        height: content.implicitHeight + 14
        radius: 14
        color: row.isMine ? Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.22) : Theme.bubbleIn
        opacity: row.pending ? 0.7 : 1
        Column {
            id: content
            x: 12
            y: 7
            width: bubble.width - 24
            spacing: 2
            Text {
                id: sender
                objectName: "senderLine"
                visible: row.showSender
                text: row.senderName
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.accentColor
            }
            Text {
                id: body
                width: parent.width
                text: row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.body
                color: Theme.text
            }
            Text {
                id: time
                anchors.right: parent.right
                text: row.timeText
                textFormat: Text.PlainText
                font: Theme.caption2
                color: Theme.secondaryText
            }
        }
    }
}
