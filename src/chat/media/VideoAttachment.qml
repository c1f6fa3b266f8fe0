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

    // The player, once made (see VideoPlayerCore), read untyped: Qt 6.4's type
    // data lacks the player's 64-bit times.
    readonly property var player: playerLoader.item
    readonly property bool playing: player !== null && player.playbackState === MediaPlayer.PlayingState
    readonly property alias cache: cache

    spacing: 4

    VideoFileCache {
        id: cache
        source: root.source
        onStatusChanged: if (status === VideoFileCache.Ready && root.wantsPlay) {
            root.wantsPlay = false
            root.playLocal()
        }
    }
    property bool wantsPlay: false

    Loader { id: playerLoader }

    function playLocal() {
        if (playerLoader.status !== Loader.Ready)
            playerLoader.setSource("VideoPlayerCore.qml", { videoOutput: output })
        const p = playerLoader.item
        p.lastError = ""
        if (!MediaRules.hasAddress(p.source))
            p.source = cache.localFile
        if (p.mediaStatus === MediaPlayer.EndOfMedia)
            p.position = 0
        p.play()
    }

    function togglePlay() {
        if (root.playing) {
            root.player.pause()
            return
        }
        if (cache.status === VideoFileCache.Ready) {
            root.playLocal()
        } else {
            root.wantsPlay = true
            cache.fetch()
        }
    }

    // A bubble that goes away stops its player and frees the pipeline.
    Component.onDestruction: {
        if (root.player) {
            root.player.stop()
            root.player.source = ""
        }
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
            visible: cache.status === VideoFileCache.Idle && root.player === null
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
            text: cache.status === VideoFileCache.Failed ? cache.errorText
                                                         : root.player !== null ? root.player.lastError : ""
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
            FocusRing {
                shown: playButton.visualFocus
            }
        }
        ThemedSlider {
            id: slider
            objectName: "videoPosition"
            width: 260 - playButton.width - clock.width - 12
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: root.player !== null ? Math.max(1, root.player.duration) : 1
            // Left and Right seek 5 s, or a tenth of a shorter clip.
            stepSize: Math.max(1, Math.min(5000, to / 10))
            enabled: root.player !== null && root.player.seekable
            onMoved: root.player.position = value
            Binding on value {
                when: !slider.pressed
                value: root.player !== null ? root.player.position : 0
            }
        }
        Text {
            id: clock
            objectName: "videoClock"
            anchors.verticalCenter: parent.verticalCenter
            text: VoiceText.formatDuration(root.player !== null ? root.player.position / 1000 : 0)
            font: Theme.caption
            color: Qt.rgba(root.foreground.r, root.foreground.g, root.foreground.b, 0.5)
        }
    }
}
