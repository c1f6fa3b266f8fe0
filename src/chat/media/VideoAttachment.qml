import QtQuick
import QtQuick.Controls
import QtMultimedia
import Velloran.Components
import Velloran.Chat
import Velloran.Voice

// A video in a 260 × 200 frame with our own controls below it. Nothing is
// fetched or opened until play is first pressed; then the file is fetched into
// the private cache (a progress ring shows) and the player plays it from there.
// Errors show as text in the frame; play can be pressed again.
Column {
    id: root

    required property url source
    property color foreground: Theme.text
    property color rimColor: "transparent"

    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
    readonly property alias player: player
    // Read through a plain reference: Qt 6.4's type data lacks the player's 64-bit times.
    readonly property var times: player
    readonly property alias cache: cache

    spacing: 4

    VideoFileCache {
        id: cache
        source: root.source
        onStatusChanged: if (status === VideoFileCache.Ready && root.wantsPlay) {
            root.wantsPlay = false
            player.source = localFile
            player.play()
        }
    }
    property bool wantsPlay: false
    property string playerError: ""

    MediaPlayer {
        id: player
        videoOutput: output
        audioOutput: AudioOutput {}
        onErrorOccurred: (error, errorString) => root.playerError = errorString
    }

    function togglePlay() {
        if (root.playing) {
            player.pause()
            return
        }
        root.playerError = ""
        if (cache.status === VideoFileCache.Ready) {
            if (!MediaRules.hasAddress(player.source))
                player.source = cache.localFile
            if (player.mediaStatus === MediaPlayer.EndOfMedia)
                player.position = 0
            player.play()
        } else {
            root.wantsPlay = true
            cache.fetch()
        }
    }

    Component.onDestruction: {
        player.stop()
        player.source = ""
    }

    Rectangle {
        id: frame
        objectName: "videoFrame"
        width: 260
        height: 200
        color: "black"
        clip: true

        VideoOutput {
            id: output
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
        }
        Icon {
            anchors.centerIn: parent
            visible: cache.status === VideoFileCache.Idle && !MediaRules.hasAddress(player.source)
            name: "play.circle.fill"
            size: 44
            color: Qt.rgba(1, 1, 1, 0.9)
        }
        Canvas {
            id: ring
            objectName: "videoProgress"
            anchors.centerIn: parent
            width: 44
            height: 44
            visible: cache.status === VideoFileCache.Fetching
            property real value: cache.progress
            onValueChanged: requestPaint()
            onVisibleChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 4
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.3)
                ctx.beginPath()
                ctx.arc(22, 22, 18, 0, 2 * Math.PI)
                ctx.stroke()
                ctx.strokeStyle = "white"
                ctx.beginPath()
                const v = value < 0 ? 0.25 : value
                ctx.arc(22, 22, 18, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * v)
                ctx.stroke()
            }
        }
        Text {
            objectName: "videoError"
            anchors.fill: parent
            anchors.margins: 12
            visible: text !== ""
            text: cache.status === VideoFileCache.Failed ? cache.errorText : root.playerError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font: Theme.footnote
            color: "white"
        }
        CornerMask {
            anchors.fill: parent
            radius: 10
            color: root.rimColor
        }
    }

    Row {
        objectName: "videoControls"
        width: 260
        spacing: 6
        AbstractButton {
            id: playButton
            objectName: "videoPlay"
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: root.playing ? "Pause" : "Play"
            contentItem: Icon {
                name: root.playing ? "pause.fill" : "play.fill"
                size: 16
                color: root.foreground
            }
            onClicked: root.togglePlay()
        }
        Slider {
            id: slider
            objectName: "videoPosition"
            width: 260 - playButton.width - clock.width - 12
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: Math.max(1, root.times.duration)
            enabled: player.seekable
            onMoved: player.position = value
            Binding on value {
                when: !slider.pressed
                value: root.times.position
            }
        }
        Text {
            id: clock
            objectName: "videoClock"
            anchors.verticalCenter: parent.verticalCenter
            text: VoiceText.formatDuration(root.times.position / 1000)
            font: Theme.caption
            color: Qt.rgba(root.foreground.r, root.foreground.g, root.foreground.b, 0.5)
        }
    }
}
