import QtQuick
import Velloran.Components
import Velloran.Chat

// The bar over the column while a panel is docked beside it: "Retour" closes
// whichever panel is docked; the conversation's title stands centred.
Rectangle {
    id: bar

    required property ChatViewModel vm

    implicitHeight: Math.max(back.implicitHeight, titleText.implicitHeight) + 16
    color: Theme.material

    Row {
        id: back
        objectName: "dockedBack"
        x: 14 + 78
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Accessible.role: Accessible.Button
        Accessible.name: backText.text
        Accessible.onPressAction: bar.vm.closeDocked()
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.left"
            size: 13
            color: Theme.accentColor
        }
        Text {
            id: backText
            text: qsTr("Retour")
            textFormat: Text.PlainText
            font.family: Theme.body.family
            font.pixelSize: Theme.body.pixelSize
            font.weight: Font.Medium
            color: Theme.accentText
        }
        TapHandler {
            onTapped: bar.vm.closeDocked()
        }
    }
    Text {
        id: titleText
        objectName: "dockedTitle"
        // Centred between the button and an invisible copy of it on the right.
        readonly property real region: Math.max(0, bar.width - back.x - 14 - 2 * back.width)
        x: back.x + back.width + (region - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, region - 16))
        text: bar.vm.header.title
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        font: Theme.headline
        color: Theme.text
    }
}
