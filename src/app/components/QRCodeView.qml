import QtQuick
import Velloran.Components

// The QR code of `text` on a white card with rounded corners: `side` × `side`
// with 8 of padding on every side. Empty when no code can be made of the text.
Item {
    id: root

    property string text
    property real side: 160
    readonly property string source: QrTools.source(root.text)

    implicitWidth: root.side + 16
    implicitHeight: root.side + 16

    Rectangle {
        objectName: "qrCard"
        anchors.fill: parent
        visible: root.source !== ""
        radius: 8
        color: "white"

        Image {
            objectName: "qrImage"
            anchors.centerIn: parent
            width: root.side
            height: root.side
            source: root.source
            // Sharp module edges at any size.
            smooth: false
            mipmap: false
            fillMode: Image.Stretch
        }
    }
}
