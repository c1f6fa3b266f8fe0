import QtQuick
import Velloran.Components
import Velloran.Chat

// One message row of the timeline: the bubble on the sender's side with the
// avatar slot, its popover menu and, under it, the run badge of a queued prompt.
Item {
    id: row

    required property ChatViewModel vm
    required property var messageId
    required property var chatId
    required property string senderName
    required property string text
    required property string timeText
    required property var createdAt
    required property bool isMine
    required property bool showSender
    required property bool pending
    required property bool edited
    required property bool hasText
    required property var transcript
    required property bool isAgent
    required property bool isBot
    required property string displayName
    required property color senderColor
    required property url avatarUrl
    required property bool isMediaMessage
    required property bool mediaOnly
    required property bool messageHasLink
    required property bool hasCopyableText
    required property string copyableText
    required property real bubbleMaxWidth
    required property bool inlineTime
    required property var answeredId
    required property string answeredText
    required property bool emojiOnly
    required property bool singleTextBlock
    required property var blocks
    required property var media
    required property var album
    required property string ccStatus
    required property bool readByOthers
    required property bool priority
    required property bool ccExpanded
    required property string forwardedFrom
    required property string replySender
    required property string replyText

    readonly property bool hasAvatarSlot: !isMine && (vm.timeline.showsSenders || isAgent)
    readonly property real sidePad: Theme.chatHPad
    // The popover, made on the first right click: most rows never show one.
    property BubbleMenu menu: null

    // qmllint disable unqualified
    Component {
        id: menuComponent
        BubbleMenu {
            // A popup loses its parent when the row is released.
            y: parent ? parent.height + 4 : 0
            hasCopyableText: row.hasCopyableText
            copyableText: row.copyableText
        }
    }
    // qmllint enable unqualified

    implicitHeight: column.height

    // The avatar, made only for the rows that show it.
    Loader {
        active: row.hasAvatarSlot && row.showSender
        visible: active
        x: row.sidePad
        anchors.bottom: column.bottom
        anchors.bottomMargin: badge.visible ? badge.height + 4 : 0
        // qmllint disable unqualified
        sourceComponent: AvatarView {
            objectName: "bubbleAvatar"
            size: 26
            name: row.displayName
            url: row.avatarUrl
        }
        // qmllint enable unqualified
    }

    Column {
        id: column
        objectName: "bubbleColumn"
        spacing: 4
        readonly property real room: row.width - 2 * row.sidePad - 8 - (row.hasAvatarSlot ? 32 : 0)
        width: Math.min(row.bubbleMaxWidth, room)
        x: row.isMine ? row.width - row.sidePad - width : row.sidePad + (row.hasAvatarSlot ? 32 : 0)

        BubbleBody {
            id: body
            objectName: "bubble"
            album: row.album
            answeredId: row.answeredId
            answeredText: row.answeredText
            blocks: row.blocks
            bubbleMaxWidth: row.bubbleMaxWidth
            availableWidth: column.width
            createdAt: row.createdAt
            displayName: row.displayName
            edited: row.edited
            emojiOnly: row.emojiOnly
            forwardedFrom: row.forwardedFrom
            hasText: row.hasText
            inlineTime: row.inlineTime
            isBot: row.isBot
            isMine: row.isMine
            media: row.media
            mediaOnly: row.mediaOnly
            pending: row.pending
            readByOthers: row.readByOthers
            replySender: row.replySender
            replyText: row.replyText
            senderColor: row.senderColor
            showSender: row.showSender
            singleTextBlock: row.singleTextBlock
            text: row.text
            timeText: row.timeText
            transcript: row.transcript
            anchors.right: row.isMine ? parent.right : undefined
            width: Math.min(implicitWidth, column.width)
            collapsed: row.ccStatus === "pending" && !row.ccExpanded
            onLinkActivated: link => BubbleActions.handleLink(link)
            // Read out as the message's text.
            Accessible.role: Accessible.StaticText
            Accessible.name: row.text

            MouseArea {
                objectName: "bubbleClick"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                // Pictures and web links take their own clicks.
                enabled: !row.isMediaMessage && !row.messageHasLink
                propagateComposedEvents: true
                cursorShape: Qt.ArrowCursor
                onClicked: mouse => {
                    // A click on a link runs the link only.
                    if (body.linkAt(mouse.x, mouse.y)) {
                        mouse.accepted = false
                        return
                    }
                    BubbleActions.copyMessage(row.pending, row.hasCopyableText, row.copyableText)
                }
                onPressed: mouse => { mouse.accepted = !body.linkAt(mouse.x, mouse.y) }
            }
            RightClickCatcher {
                objectName: "bubbleRightClick"
                anchors.fill: parent
                onRightClicked: {
                    if (row.pending)
                        return
                    if (!row.menu)
                        row.menu = menuComponent.createObject(body) as BubbleMenu
                    row.menu.open()
                }
            }
        }
        RunBadge {
            id: badge
            objectName: "runBadge"
            anchors.right: row.isMine ? parent.right : undefined
            ccStatus: row.ccStatus
            priority: row.priority
            expanded: row.ccExpanded
            onSendNow: BubbleActions.sendNow(row.chatId, row.messageId)
            onEdit: row.vm.editBacklog(row.messageId)
            onCancel: BubbleActions.cancelQueued(row.chatId, row.messageId)
            onToggleExpanded: row.vm.timeline.setExpanded(row.messageId, !row.ccExpanded)
        }
    }
}
