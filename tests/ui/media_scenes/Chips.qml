import QtQuick
import Velloran.Components
import Velloran.Chat

// File chips on both sides of a conversation.
Rectangle {
    id: scene
    required property url pdf
    color: Theme.chatBackground
    Column {
        anchors.fill: parent
        spacing: 8
        padding: 8
        Rectangle {
            width: 270
            height: pdfChip.height + 12
            radius: 18
            color: Theme.accentColor
            FileChip { id: pdfChip; objectName: "pdf"; x: 10; y: 6; url: scene.pdf; name: "Report.PDF"; foreground: "white" }
        }
        FileChip { objectName: "gz"; url: "https://example.invalid/b.tar.gz"; name: "backup.tar.gz" }
        FileChip { objectName: "png"; url: "https://example.invalid/p.png"; name: "photo.png" }
        FileChip { objectName: "make"; url: "ftp://example.invalid/Makefile"; name: "Makefile" }
        FileChip {
            objectName: "long"
            url: "https://example.invalid/x"
            name: "a-very-long-file-name-that-wraps-onto-more-than-two-lines-of-the-chip-and-is-cut.txt"
        }
    }
}
