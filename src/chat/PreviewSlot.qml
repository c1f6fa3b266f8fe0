import QtQuick
import Velloran.Components

// The docked website preview's place: the page's title (else the preview's
// name) over the page. The page is loaded from `pageSource` with the
// address, the name and the conversation; its `closed()` closes the slot.
Rectangle {
    id: slot

    property url url
    property string name
    property double chatId: 0
    // The page shown under the bar; a component taking `url`, `name` and
    // `chatId`, with a `closed()` signal and, optionally, a `navigationTitle`.
    property url pageSource
    readonly property string pageTitle: page.item && page.item.navigationTitle ? page.item.navigationTitle : "" // qmllint disable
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
            width: Math.max(0, parent.width - x - 16)
            elide: Text.ElideRight
            maximumLineCount: 1
            text: slot.pageTitle !== "" ? slot.pageTitle : slot.name
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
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
        Component.onCompleted: setSource(slot.pageSource, {url: slot.url, name: slot.name, chatId: slot.chatId})
    }
    Connections {
        target: page.item
        ignoreUnknownSignals: true
        function onClosed() { slot.close() } // qmllint disable
    }
}
