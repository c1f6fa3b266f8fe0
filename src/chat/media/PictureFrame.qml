import QtQuick
import Velloran.Components
import Velloran.Chat

// A picture of an attachment filling its frame: the primary colour at 5 % with
// a spinner until it has loaded, the remote image's failure look if it fails.
// A tap opens it over the whole window, loaded or not.
Item {
    id: frame

    required property url source
    property bool tappable: true
    // Rounds the frame's corners in this colour (the bubble's fill), when set.
    property color rimColor: "transparent"
    property real radius: 0

    // No clip: every layer below draws inside the frame (the picture cuts its own
    // overflow), and a clip per picture would split the timeline's batches.

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)
        visible: picture.status !== RemoteImage.Ready
        ThemedBusyIndicator {
            anchors.centerIn: parent
            running: visible
            visible: picture.status === RemoteImage.Loading || picture.status === RemoteImage.Null
        }
    }
    RemoteImage {
        id: picture
        objectName: "attachmentPicture"
        anchors.fill: parent
        source: frame.source
    }
    CornerMask {
        anchors.fill: parent
        visible: frame.radius > 0
        radius: frame.radius
        color: frame.rimColor
    }
    TapHandler {
        enabled: frame.tappable
        onTapped: Store.presentModal("image", frame.source)
    }
}
