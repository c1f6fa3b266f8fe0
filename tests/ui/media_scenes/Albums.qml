import QtQuick
import Velloran.Components
import Velloran.Chat

// A grid of seven, a grid of three and a file list with a bad address.
Rectangle {
    id: scene
    required property var seven
    required property var three
    required property var files
    color: Theme.chatBackground
    Row {
        anchors.fill: parent
        spacing: 12
        padding: 8
        AlbumView { objectName: "seven"; items: scene.seven }
        AlbumView { objectName: "three"; items: scene.three }
        FileAlbumView { objectName: "files"; items: scene.files }
    }
}
