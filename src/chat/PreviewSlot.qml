import QtQuick
import Velloran.Components

// The docked website preview's place: the preview's name and a close button
// over the page. The page is loaded from `pageSource` with the address.
Rectangle {
    id: slot

    property url url
    property string name
    // The page shown under the bar; a component taking a `url` property.
    property url pageSource: Qt.resolvedUrl("PreviewWebPage.qml")
    signal close()

    color: Theme.panel

    Rectangle {
        id: bar
        width: parent.width
        height: 40
        color: Theme.material
        Text {
            objectName: "previewName"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, closeButton.x - x - 8)
            elide: Text.ElideRight
            maximumLineCount: 1
            text: slot.name
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        Icon {
            id: closeButton
            objectName: "previewClose"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "xmark"
            size: 16
            color: Theme.secondaryText
            Accessible.role: Accessible.Button
            Accessible.name: "xmark"
            Accessible.onPressAction: slot.close()
            TapHandler {
                onTapped: slot.close()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }
    }
    Loader {
        id: page
        objectName: "previewPage"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Component.onCompleted: setSource(slot.pageSource, {url: slot.url})
    }
}
