import QtQuick
import QtQuick.Layouts
import Velloran.Components

// One card of the settings list: the accent-coloured symbol and the bold
// title, then the content 12 below, on a rounded panel.
Rectangle {
    id: card

    property string symbol
    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 32
    // Stated, so the list takes a later change of the content's height (wrapped
    // texts settle after the first layout).
    Layout.preferredHeight: implicitHeight
    radius: 16
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        RowLayout {
            spacing: 9
            Item {
                Layout.preferredWidth: 26
                Layout.preferredHeight: 20
                Icon {
                    objectName: "cardSymbol"
                    anchors.centerIn: parent
                    name: card.symbol
                    size: 18
                    color: Theme.accentColor
                }
            }
            Text {
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.title3.pixelSize
                font.family: Theme.title3.family
                font.bold: true
                color: Theme.text
                elide: Text.ElideRight
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 12
        }
    }
}
