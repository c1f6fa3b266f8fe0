import QtQuick
import Velloran.Components
import Velloran.Chat

// One attachment inside its bubble: a picture framed at its display size that
// opens over the window, a video player, or a file chip. An attachment whose
// address does not resolve shows nothing and takes no room.
Item {
    id: view

    // {kind, url (resolved; empty when it does not resolve), width, height
    // (the display size), name}, as the bubble's rows give it.
    required property var media
    // The name for a file attachment (the message's shown text).
    property string fileName
    property color foreground: Theme.text
    // The widest a file chip may be in its bubble.
    property real chipRoom: 250
    // The colour around the attachment (the bubble's fill), for rounded corners.
    property color rimColor: "transparent"

    readonly property url url: media.url === undefined ? "" : media.url
    readonly property bool resolved: MediaRules.hasAddress(url)
    readonly property string presentation: MediaRules.presentation(media.kind)
    readonly property size frameSize: Qt.size(media.width, media.height)

    visible: resolved
    // The loaded view, read untyped (a Loader's item is a plain object to the linter).
    readonly property var shown: loader.item
    implicitWidth: !resolved || !shown ? 0 : shown.implicitWidth
    implicitHeight: !resolved || !shown ? 0 : shown.implicitHeight

    // The view for the kind, made with its values; the colours follow the theme.
    Loader {
        id: loader
        objectName: "mediaLoader"
    }
    function load() {
        if (!view.resolved) {
            loader.source = ""
            return
        }
        if (view.presentation === "picture")
            loader.setSource("PictureFrame.qml", { objectName: "mediaPicture", source: view.url, radius: 10,
                                                   width: view.frameSize.width, height: view.frameSize.height,
                                                   implicitWidth: view.frameSize.width,
                                                   implicitHeight: view.frameSize.height })
        else if (view.presentation === "video")
            loader.setSource("VideoAttachment.qml", { source: view.url })
        else
            loader.setSource("FileChip.qml", { objectName: "mediaFileChip", url: view.url,
                                               name: view.fileName !== "" ? view.fileName
                                                                          : MediaRules.chipNameFor("", view.url) })
    }
    // Made once when complete (the initial values arrive before that), then again
    // only when they change.
    property bool completed: false
    Component.onCompleted: { completed = true; load() }
    onMediaChanged: if (completed) load()
    onFileNameChanged: if (completed) load()
    Binding {
        target: loader.item
        property: "foreground"
        value: view.foreground
        when: loader.status === Loader.Ready && view.presentation !== "picture"
    }
    Binding {
        target: loader.item
        property: "room"
        value: view.chipRoom
        when: loader.status === Loader.Ready && view.presentation === "file"
    }
    Binding {
        target: loader.item
        property: "rimColor"
        value: view.rimColor
        when: loader.status === Loader.Ready && view.presentation !== "file"
    }
}
