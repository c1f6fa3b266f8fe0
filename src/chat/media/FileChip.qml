import QtQuick
import Velloran.Components
import Velloran.Chat

// A file as a chip: the type tile in the accent colour, the name, the type
// line and a download symbol. A tap hands an http or https address to the
// system's browser; the app never downloads the file itself.
Item {
    id: chip

    required property url url
    required property string name
    property real chipWidth: 250
    // The widest it may be where it is shown: in a narrow bubble the chip
    // shrinks to it (the name elides) rather than being cut.
    property real room: chipWidth
    // The bubble's foreground: white on the user's own messages.
    property color foreground: Theme.text

    signal clicked()

    width: Math.max(0, Math.min(chipWidth, room))
    implicitWidth: chipWidth
    implicitHeight: Math.max(tile.height, texts.implicitHeight) + 20
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.onPressAction: clicked()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }
    Item {
        anchors.fill: parent
        anchors.margins: 10
        Rectangle {
            id: tile
            objectName: "fileTile"
            width: 42
            height: 42
            radius: 9
            color: Theme.accentColor
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                objectName: "fileTileIcon"
                anchors.centerIn: parent
                name: MediaRules.fileIcon(chip.name)
                size: 21
                color: "white"
            }
        }
        Column {
            id: texts
            anchors.left: tile.right
            anchors.leftMargin: 11
            anchors.right: download.left
            anchors.rightMargin: 4 + 11
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "fileName"
                width: parent.width
                text: chip.name
                textFormat: Text.PlainText
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
                color: chip.foreground
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "fileSubtitle"
                width: parent.width
                text: MediaRules.chipSubtitle(chip.name)
                textFormat: Text.PlainText
                font: Theme.caption
                color: Qt.rgba(chip.foreground.r, chip.foreground.g, chip.foreground.b, 0.5)
                elide: Text.ElideRight
            }
        }
        Icon {
            id: download
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.down.circle"
            size: 18
            color: Qt.rgba(chip.foreground.r, chip.foreground.g, chip.foreground.b, 0.5)
        }
    }
    TapHandler {
        onTapped: chip.clicked()
    }
    onClicked: MediaRules.openFile(url)
}
