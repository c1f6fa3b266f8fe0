import QtQuick
import Velloran.Voice

// The voice-recording overlay: shown at once while a recording runs, faded out
// over 0.2 s when it ends.
FadeLayer {
    objectName: "recordingLayer"
    wanted: VoiceRecording.activeChatId !== undefined
    fadeIn: 0
    fadeOut: 200
    sourceComponent: RecordingOverlay {}
}
