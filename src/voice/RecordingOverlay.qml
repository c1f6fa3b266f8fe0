import QtQuick
import Velloran.Components
import Velloran.Voice

// The full-window view while a voice message is recorded: a pulsing
// microphone, the clock, the level bars, the conversation, and Cancel and
// Send. The backdrop takes every click so nothing underneath reacts.
Item {
    id: overlay
    objectName: "recordingOverlay"

    // A heading shown as it stands instead of "Recording to <title>".
    property string heading: ""
    // The send caption; the lookup of "Send" when empty.
    property string sendLabel: ""
    property string sendIcon: "arrow.up"
    property bool pulse: false

    readonly property AudioRecorder recorder: VoiceRecording.recorder
    readonly property string headingText: heading !== "" ? heading
        : VoiceRecording.title !== "" ? Texts.l("Recording to") + " " + VoiceRecording.title : ""

    Component.onCompleted: pulse = true

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(Theme.appBackground.r, Theme.appBackground.g, Theme.appBackground.b, 0.6)
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    MouseArea {
        objectName: "recordingBackdrop"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: 18

        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: 18

            Item {
                id: pulseGroup
                property real phase: 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: 168
                height: 168

                SequentialAnimation {
                    running: overlay.pulse
                    loops: Animation.Infinite
                    NumberAnimation { target: pulseGroup; property: "phase"; from: 0; to: 1; duration: 850; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: pulseGroup; property: "phase"; from: 1; to: 0; duration: 850; easing.type: Easing.InOutQuad }
                }

                Rectangle {
                    anchors.centerIn: parent
                    width: 168
                    height: 168
                    radius: 84
                    color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.18)
                    scale: 0.88 + 0.24 * pulseGroup.phase
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 124
                    height: 124
                    radius: 62
                    color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.30)
                    scale: 0.94 + 0.12 * pulseGroup.phase
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 96
                    height: 96
                    radius: 48
                    color: Theme.red

                    Icon {
                        anchors.centerIn: parent
                        name: "mic.fill"
                        size: 50
                        color: "white"
                    }
                }
            }

            Text {
                objectName: "recordingClock"
                anchors.horizontalCenter: parent.horizontalCenter
                text: VoiceText.overlayClock(overlay.recorder ? overlay.recorder.elapsed : 0)
                color: "white"
                font.pixelSize: 42
                font.weight: Font.DemiBold
            }

            VoiceLevelBars {
                objectName: "recordingBars"
                anchors.horizontalCenter: parent.horizontalCenter
                levels: overlay.recorder ? overlay.recorder.levels : []
                color: "white"
                height: 46
                barWidth: 4
                spacing: 4
            }

            Text {
                objectName: "recordingHeading"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: overlay.headingText !== ""
                width: Math.min(implicitWidth, overlay.width - 48)
                text: overlay.headingText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                color: Qt.rgba(1, 1, 1, 0.92)
                font: Theme.headline
            }
        }
    }

    Row {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 54
        spacing: 40

        Item {
            anchors.bottom: parent.bottom
            width: cancelColumn.implicitWidth
            height: cancelColumn.implicitHeight

            Column {
                id: cancelColumn
                spacing: 5

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 60
                    height: 60
                    radius: 30
                    color: Qt.rgba(1, 1, 1, 0.15)

                    Icon {
                        anchors.centerIn: parent
                        name: "trash"
                        size: 22
                        color: "white"
                    }
                }
                Text {
                    objectName: "recordingCancelText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Texts.l("Cancel")
                    color: Qt.rgba(1, 1, 1, 0.85)
                    font: Theme.caption
                }
            }
            MouseArea {
                objectName: "recordingCancel"
                anchors.fill: parent
                onClicked: VoiceRecording.cancel()
            }
        }

        Item {
            anchors.bottom: parent.bottom
            width: sendColumn.implicitWidth
            height: sendColumn.implicitHeight

            Column {
                id: sendColumn
                spacing: 5

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 68
                    height: 68
                    radius: 34
                    color: Theme.green

                    Icon {
                        anchors.centerIn: parent
                        name: overlay.sendIcon
                        size: 26
                        color: "white"
                    }
                }
                Text {
                    objectName: "recordingSendText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: overlay.sendLabel !== "" ? overlay.sendLabel : Texts.l("Send")
                    color: "white"
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                objectName: "recordingSend"
                anchors.fill: parent
                onClicked: VoiceRecording.finishAndSend(false)
            }
        }
    }
}
