import QtQuick
import Velloran.Components
import Velloran.Voice

// A voice message in a bubble: play/pause on the shared player, the label,
// and the transcript, bouncing dots while it is awaited, or a notice once the
// message is 30 s old without one.
Item {
    id: view

    // The audio attachment ({kind, url, …}).
    required property var media
    // The message's transcript; empty or absent counts as none.
    required property var transcript
    required property bool isMine
    required property var createdAt
    // The widest the content may be: 260, or less where the bubble gives less.
    property real maxWidth: 260

    readonly property url url: AudioPlayer.mediaURL(media)
    readonly property bool isPlaying: String(url) !== "" && String(AudioPlayer.playingURL) === String(url)
    readonly property color fg: isMine ? "white" : Theme.text
    readonly property string transcriptText: transcript ? String(transcript) : ""
    readonly property bool hasTranscript: transcriptText !== ""

    implicitWidth: Math.min(maxWidth, column.implicitWidth)
    implicitHeight: column.implicitHeight

    TranscriptWait {
        id: wait
        transcript: view.transcriptText
        createdAt: view.createdAt
    }

    Column {
        id: column
        width: Math.min(view.maxWidth, implicitWidth)
        spacing: 7

        Row {
            spacing: 10

            Icon {
                id: playButton
                objectName: "voicePlayButton"
                anchors.verticalCenter: parent.verticalCenter
                name: view.isPlaying ? "pause.circle.fill" : "play.circle.fill"
                size: 34
                color: view.isMine ? "white" : Theme.accentColor

                MouseArea {
                    anchors.fill: parent
                    onClicked: if (String(view.url) !== "") AudioPlayer.toggle(view.url)
                }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "waveform"
                size: 20
                color: view.fg
                opacity: 0.7
            }
            Text {
                objectName: "voiceLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: "Voice message"
                color: view.fg
                font: Theme.subheadline
            }
        }

        Text {
            objectName: "voiceTranscript"
            visible: view.hasTranscript
            width: Math.min(view.maxWidth, implicitWidth)
            text: view.transcriptText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: view.fg
            opacity: 0.95
            font: Theme.callout
        }

        Item {
            objectName: "voiceDots"
            visible: !view.hasTranscript && !wait.failed
            width: dots.implicitWidth
            height: dots.implicitHeight + 6

            BouncingDots {
                id: dots
                y: 3
                color: view.fg
                opacity: 0.55
            }
        }

        Row {
            objectName: "voiceFailed"
            visible: !view.hasTranscript && wait.failed
            spacing: 5
            opacity: 0.6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.circle"
                size: 12
                color: view.fg
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "This message couldn’t be transcribed"
                color: view.fg
                font: Theme.caption
            }
        }
    }
}
