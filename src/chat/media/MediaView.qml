pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Chat

// One attachment inside its bubble: a picture framed at its display size that
// opens over the window, a video player, or a file chip. An attachment whose
// address does not resolve shows nothing and takes no room.
Item {
    id: view

    // {kind, url, width, height, name}
    required property var media
    // The name for a file attachment (the message's shown text).
    property string fileName
    property color foreground: Theme.text
    // The colour around the attachment (the bubble's fill), for rounded corners.
    property color rimColor: "transparent"

    readonly property url url: MediaRules.resolve(media)
    readonly property bool resolved: MediaRules.hasAddress(url)
    readonly property string presentation: MediaRules.presentation(media.kind)
    readonly property size frameSize: MediaRules.displaySize(media)

    visible: resolved
    implicitWidth: !resolved ? 0 : loader.implicitWidth
    implicitHeight: !resolved ? 0 : loader.implicitHeight

    Loader {
        id: loader
        active: view.resolved
        sourceComponent: view.presentation === "picture" ? picture
                       : view.presentation === "video" ? video : file
    }

    Component {
        id: picture
        Item {
            objectName: "mediaPicture"
            implicitWidth: view.frameSize.width
            implicitHeight: view.frameSize.height
            width: implicitWidth
            height: implicitHeight
            PictureFrame {
                anchors.fill: parent
                source: view.url
            }
            CornerMask {
                anchors.fill: parent
                radius: 10
                color: view.rimColor
            }
        }
    }
    Component {
        id: video
        VideoAttachment {
            source: view.url
            foreground: view.foreground
            rimColor: view.rimColor
        }
    }
    Component {
        id: file
        FileChip {
            objectName: "mediaFileChip"
            url: view.url
            name: view.fileName !== "" ? view.fileName
                                       : MediaRules.chipName("", view.media.url)
            foreground: view.foreground
        }
    }
}
