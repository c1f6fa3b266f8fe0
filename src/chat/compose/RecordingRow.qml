import QtQuick
import Velloran.Components
import Velloran.Chat
import Velloran.Voice

// In place of the field while the app-wide recorder runs: cancel, a red dot,
// the clock, the last 18 levels and the hint.
Item {
    id: rec

    required property ComposeController compose
    readonly property AudioRecorder recorder: VoiceRecording.recorder

    implicitHeight: 36

    Row {
        id: lead
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Icon {
            objectName: "recordingCancel"
            anchors.verticalCenter: parent.verticalCenter
            name: "xmark.circle.fill"
            size: 24
            color: Theme.secondaryText
            MouseArea {
                anchors.fill: parent
                onClicked: rec.compose.cancelVoice()
            }
        }
        Rectangle {
            objectName: "recordingDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            radius: 5.5
            color: Theme.red
        }
        Text {
            objectName: "recordingClock"
            anchors.verticalCenter: parent.verticalCenter
            text: VoiceText.formatDuration(rec.recorder ? rec.recorder.elapsed : 0)
            font: Theme.body
            color: Theme.text
        }
        VoiceLevelBars {
            objectName: "recordingLevels"
            anchors.verticalCenter: parent.verticalCenter
            height: 18
            implicitHeight: 18
            levels: {
                const all = rec.recorder ? rec.recorder.levels : []
                const out = []
                for (let i = Math.max(0, all.length - 18); i < all.length; ++i)
                    out.push(all[i])
                return out
            }
            color: Theme.accentColor
            barWidth: 2.5
            spacing: 2.5
        }
    }
    Text {
        objectName: "recordingHint"
        anchors.left: lead.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: qsTr("Release or tap to send")
        font: Theme.caption
        color: Theme.secondaryText
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Math.round(Theme.caption.pixelSize * 0.8)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
