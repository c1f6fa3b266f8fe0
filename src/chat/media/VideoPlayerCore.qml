import QtQuick
import QtMultimedia

// The platform player of one video, made only when play is first pressed, so
// a timeline of many videos opens no player at all.
MediaPlayer {
    id: player
    property string lastError: ""
    audioOutput: AudioOutput {}
    onErrorOccurred: (error, errorString) => player.lastError = errorString
}
