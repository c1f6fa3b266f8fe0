import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.Voice

// The attachment of a bubble: a single picture loaded at its display size
// (a click opens it over the whole window), a voice message, or for any other
// attachment or album a box of its display size with the kind's symbol and,
// for a file, its name.
Item {
    id: slot

    // {"kind","url","width","height","name"} of the single attachment, or empty.
    property var media: ({})
    // The same for each attachment of an album of two or more, else empty.
    property var album: []
    property bool isMine: false
    property string fileName: ""
    property var transcript
    property var createdAt

    readonly property bool isAlbum: album.length > 1
    readonly property string kind: isAlbum ? "album" : (media.kind === undefined ? "" : String(media.kind))
    readonly property bool isVoice: kind === "audio"
    readonly property bool allFiles: isAlbum && album.every(a => a.kind === "file")

    implicitWidth: isVoice ? voiceLoader.implicitWidth : isAlbum ? 260 : (media.width || 0)
    implicitHeight: isVoice ? voiceLoader.implicitHeight
                            : isAlbum ? (allFiles ? album.length * 44 : 260) : (media.height || 0)

    Rectangle {
        id: frame
        objectName: "attachmentFrame"
        anchors.fill: parent
        visible: !slot.isVoice
        radius: 14
        clip: true
        color: slot.isMine ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)

        RemoteImage {
            id: picture
            objectName: "attachmentImage"
            anchors.fill: parent
            visible: slot.kind === "image"
            source: slot.kind === "image" ? slot.media.url : ""
            fill: true
            BusyIndicator {
                objectName: "attachmentSpinner"
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: picture.status === RemoteImage.Loading
                running: visible
            }
            MouseArea {
                anchors.fill: parent
                enabled: picture.visible
                cursorShape: Qt.PointingHandCursor
                onClicked: Store.presentModal("image", slot.media.url)
            }
        }

        Column {
            objectName: "attachmentStandIn"
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 6
            visible: slot.kind !== "image"
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: slot.kind === "file" || slot.allFiles ? "doc" : "photo"
                size: 28
                color: slot.isMine ? "white" : Theme.secondaryText
            }
            Text {
                width: parent.width
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                text: slot.kind === "file" ? (slot.fileName !== "" ? slot.fileName : (slot.media.name || ""))
                                           : slot.isAlbum ? String(slot.album.length) : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Theme.caption
                color: slot.isMine ? "white" : Theme.text
            }
        }
    }

    // Made only for a voice message; the values of a row do not change.
    Loader {
        id: voiceLoader
        Component.onCompleted: {
            if (slot.isVoice)
                setSource("qrc:/Velloran/Voice/VoiceMessageView.qml", {
                    media: slot.media,
                    transcript: slot.transcript,
                    isMine: slot.isMine,
                    createdAt: slot.createdAt
                })
        }
    }
}
