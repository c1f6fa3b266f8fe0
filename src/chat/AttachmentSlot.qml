import QtQuick
import Velloran.Components
import Velloran.Chat
import Velloran.Voice

// The attachment of a bubble: a voice message, a single attachment through
// the media view, or an album of two or more as a file list (all files) or a
// grid. Attachments arrive resolved: {"kind", "url" (empty when it does not
// resolve), "width", "height" (the display size), "name"}.
Item {
    id: slot

    // The single attachment, or empty.
    property var media: ({})
    // Each attachment of an album of two or more, else empty.
    property var album: []
    property bool isMine: false
    property string fileName: ""
    property var transcript
    // The send time in milliseconds (a date is made only for a voice message).
    property var createdAt
    // The widest a voice message's content may be.
    property real maxWidth: 260
    // The widest a file chip may be where the bubble now stands (a narrow window
    // leaves it less than its own width).
    property real chipRoom: 250

    readonly property bool isAlbum: album.length > 1
    readonly property string kind: isAlbum ? "album" : (media.kind === undefined ? "" : String(media.kind))
    readonly property bool isVoice: kind === "audio"
    readonly property bool allFiles: isAlbum && album.every(a => a.kind === "file")
    // The bubble's foreground and fill: white on the user's own accent bubble.
    readonly property color foreground: isMine ? "white" : Theme.text
    readonly property color rimColor: isMine ? Theme.accentColor
                                     : Theme.dark ? Qt.tint(Theme.chatBackground, Qt.rgba(1, 1, 1, 0.09)) : "white"

    readonly property var shown: isVoice ? voiceLoader.item : views.item
    implicitWidth: shown ? shown.implicitWidth : 0
    implicitHeight: shown ? shown.implicitHeight : 0

    // The view for the attachments, made with the row's values (which do not
    // change); the colours follow the theme.
    Loader {
        id: views
        Component.onCompleted: {
            if (slot.isVoice || slot.kind === "")
                return
            if (!slot.isAlbum)
                setSource("media/MediaView.qml", { objectName: "mediaView", media: slot.media,
                                                   fileName: slot.fileName })
            else if (slot.allFiles)
                setSource("media/FileAlbumView.qml", { objectName: "fileAlbumView", items: slot.album })
            else
                setSource("media/AlbumView.qml", { objectName: "albumView", items: slot.album })
        }
    }
    Binding {
        target: views.item
        property: "foreground"
        value: slot.foreground
        when: views.status === Loader.Ready
    }
    Binding {
        target: views.item
        property: "chipRoom"
        value: slot.chipRoom
        when: views.status === Loader.Ready && (slot.allFiles || !slot.isAlbum)
    }
    Binding {
        target: views.item
        property: "rimColor"
        value: slot.rimColor
        when: views.status === Loader.Ready && !slot.allFiles
    }

    // Made only for a voice message; of a row's values only the transcript
    // changes (the server adds it later).
    Loader {
        id: voiceLoader
        Component.onCompleted: {
            if (slot.isVoice)
                setSource("qrc:/Velloran/Voice/VoiceMessageView.qml", {
                    media: slot.media,
                    transcript: slot.transcript,
                    isMine: slot.isMine,
                    createdAt: new Date(slot.createdAt)
                })
        }
    }
    Binding {
        target: voiceLoader.item
        property: "maxWidth"
        value: Math.min(260, slot.maxWidth)
        when: voiceLoader.status === Loader.Ready
    }
    Binding {
        target: voiceLoader.item
        property: "transcript"
        value: slot.transcript
        when: voiceLoader.status === Loader.Ready
    }
}
