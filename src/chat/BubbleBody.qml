import QtQuick
import Velloran.Components
import Velloran.Chat

// The inside of one bubble: sender line, forwarded line, the reply or
// answered-prompt quote, the attachment, the text with its time marks, the
// corner time marks, the fill and the dimmed look of an unsent copy.
Item {
    id: bubble

    // The row's values (see MessageBubble).
    property bool isMine: false
    property var album: []
    property var answeredId: 0
    property string answeredText: ""
    property var blocks: []
    property real bubbleMaxWidth: 380
    // The width the row leaves the bubble (a narrow window leaves less than its most).
    property real availableWidth: bubbleMaxWidth
    property var createdAt: 0
    property string displayName: ""
    property bool edited: false
    property bool emojiOnly: false
    property string forwardedFrom: ""
    property bool hasText: false
    property bool inlineTime: true
    property bool isBot: false
    property var media: ({})
    property bool mediaOnly: false
    property bool pending: false
    property bool readByOthers: false
    property string replySender: ""
    property string replyText: ""
    property color senderColor: "gray"
    property bool showSender: false
    property bool singleTextBlock: true
    property string text: ""
    property string timeText: ""
    property var transcript: undefined
    property bool collapsed: false

    signal linkActivated(string link)

    readonly property color fg: isMine ? "white" : Theme.text
    readonly property bool lifted: !bubble.showSender && bubble.replySender === ""
    readonly property bool fileWithText: bubble.media.kind === "file" && bubble.album.length < 2 && bubble.hasText
    readonly property bool hasAttachment: bubble.album.length > 1 || bubble.media.kind !== undefined
    readonly property bool wideAttachment: bubble.album.length > 1 ? !allFiles : (hasAttachment && bubble.media.kind !== "audio")
    readonly property bool allFiles: bubble.album.length > 1 && bubble.album.every(a => a.kind === "file")
    // The time lies over the picture of a media-only bubble; a voice message's time
    // follows its content (transcript or notice) on a line of its own, as in a text bubble.
    readonly property bool timeOverMedia: bubble.mediaOnly && !(bubble.media.kind === "audio" && bubble.album.length < 2)
    readonly property real bottomPad: bubble.inlineTime && !fileWithText ? 7 : fileWithText ? 19 : bubble.timeOverMedia ? 4 : 19
    readonly property color timeColor: bubble.timeOverMedia ? Qt.rgba(1, 1, 1, 0.95)
                                                     : isMine ? Qt.rgba(1, 1, 1, 0.55)
                                                              : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.55)
    // The widest the content may be.
    readonly property real innerMax: bubble.bubbleMaxWidth - 24

    implicitWidth: Math.max(104, content.implicitWidth + 24)
    implicitHeight: content.implicitHeight + 7 + bottomPad
    opacity: bubble.pending ? 0.65 : 1

    // The tailed outline; it reaches its tail's length beyond the sender's side.
    ChatBubbleShapeItem {
        objectName: "bubbleFill"
        x: bubble.isMine ? 0 : -tail
        width: parent.width + tail
        height: parent.height
        isMine: bubble.isMine
        fillColor: bubble.isMine ? Theme.accentColor : Theme.dark ? Qt.rgba(1, 1, 1, 0.09) : "white"
    }

    Column {
        id: content
        x: 12
        y: 7
        spacing: 3

        Row {
            objectName: "senderLine"
            visible: bubble.showSender
            spacing: 3
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.displayName
                textFormat: Text.PlainText
                font: Theme.captionBold
                color: bubble.isBot ? Theme.accentText : bubble.senderColor
            }
            Icon {
                visible: bubble.isBot
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles"
                size: 10
                color: Theme.accentColor
            }
        }

        // The forwarded line and the quote are made only for the bubbles that show them.
        // qmllint disable unqualified
        Loader {
            active: bubble.forwardedFrom !== ""
            visible: active
            sourceComponent: Row {
                objectName: "forwardedLine"
                spacing: 4
                opacity: 0.9
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrowshape.turn.up.right"
                    size: 10
                    color: bubble.isMine ? "white" : Theme.accentColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, bubble.innerMax - 14)
                    text: qsTr("Forwarded from %1").arg(bubble.forwardedFrom)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.captionItalic
                    color: bubble.isMine ? "white" : Theme.accentText
                }
            }
        }

        Loader {
            active: bubble.replySender !== "" || bubble.answeredId !== 0
            visible: active
            sourceComponent: Item {
                objectName: bubble.replySender !== "" ? "replyQuote" : "answeredQuote"
                width: Math.min(quoteRow.implicitWidth + 12, bubble.innerMax)
                height: quoteRow.implicitHeight + 12
                Rectangle {
                    anchors.fill: parent
                    radius: 7
                    color: bubble.isMine ? Qt.rgba(1, 1, 1, 0.12)
                                         : Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.12)
                }
                Row {
                    id: quoteRow
                    x: 6
                    y: 6
                    spacing: 6
                    Rectangle {
                        width: 3
                        height: lines.height
                        radius: 1.5
                        color: bubble.isMine ? "white" : Theme.accentColor
                    }
                    Column {
                        id: lines
                        spacing: 1
                        opacity: 0.85
                        Row {
                            spacing: 3
                            Icon {
                                visible: bubble.replySender === ""
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrow.turn.up.left"
                                size: 10
                                color: bubble.fg
                            }
                            Text {
                                objectName: "quoteTitle"
                                text: bubble.replySender !== "" ? bubble.replySender : Texts.l("Answers")
                                textFormat: Text.PlainText
                                font: Theme.captionBold
                                color: bubble.fg
                            }
                        }
                        Text {
                            objectName: "quoteText"
                            width: Math.min(implicitWidth, bubble.innerMax - 21)
                            text: bubble.replySender !== "" ? bubble.replyText : bubble.answeredText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: Theme.caption
                            color: bubble.fg
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified

        AttachmentSlot {
            id: attachment
            objectName: "attachmentSlot"
            visible: bubble.hasAttachment
            x: bubble.wideAttachment ? -9 : 0
            media: bubble.media
            album: bubble.album
            isMine: bubble.isMine
            fileName: bubble.fileWithText ? bubble.text : ""
            transcript: bubble.transcript
            createdAt: bubble.createdAt
            maxWidth: bubble.innerMax
            // A single attachment reaches to 3 points from the bubble's sides, a file
            // list keeps the 12-point padding.
            chipRoom: Math.min(bubble.bubbleMaxWidth, bubble.availableWidth) - (bubble.wideAttachment ? 6 : 24)
            // Pulled towards the top edge when nothing stands above.
            readonly property real lift: !bubble.lifted ? 0 : bubble.wideAttachment ? -4 : -2
            transform: Translate { y: attachment.lift }
            height: implicitHeight + lift
        }

        Row {
            id: textRow
            visible: bubble.hasText && !bubble.fileWithText
            spacing: 6
            MessageText {
                id: messageText
                objectName: "messageText"
                anchors.bottom: parent.bottom
                blocks: bubble.blocks
                singleTextBlock: bubble.singleTextBlock
                emojiOnly: bubble.emojiOnly
                plainText: bubble.text
                isMine: bubble.isMine
                collapsed: bubble.collapsed
                maxWidth: bubble.innerMax - (bubble.inlineTime ? inlineMarks.implicitWidth + 6 : 0)
                onLinkActivated: link => bubble.linkActivated(link)
            }
            TimeMarks {
                id: inlineMarks
                objectName: "inlineTimeMarks"
                visible: bubble.inlineTime
                anchors.bottom: parent.bottom
                edited: bubble.edited
                timeText: bubble.timeText
                pending: bubble.pending
                isMine: bubble.isMine
                readByOthers: bubble.readByOthers
                color: bubble.timeColor
            }
        }
    }

    Rectangle {
        objectName: "cornerTimeMarks"
        visible: !bubble.inlineTime || bubble.fileWithText
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: bubble.timeOverMedia ? 8 : 10
        anchors.bottomMargin: bubble.timeOverMedia ? 8 : 5
        width: cornerMarks.implicitWidth + (bubble.timeOverMedia ? 12 : 0)
        height: cornerMarks.implicitHeight + (bubble.timeOverMedia ? 4 : 0)
        radius: height / 2
        color: bubble.timeOverMedia ? Qt.rgba(0, 0, 0, 0.38) : "transparent"
        TimeMarks {
            id: cornerMarks
            anchors.centerIn: parent
            edited: bubble.edited
            timeText: bubble.timeText
            pending: bubble.pending
            isMine: bubble.isMine
            readByOthers: bubble.readByOthers
            color: bubble.timeColor
        }
    }

    function linkAt(x: real, y: real): bool {
        const p = bubble.mapToItem(messageText, x, y)
        return textRow.visible && messageText.linkAt(p.x, p.y)
    }
}
