import QtQuick
import Velloran.Components

// The docked settings panel's place: a bar with "Retour" and the title; the
// settings sheet fills it.
Rectangle {
    id: slot

    property string title
    signal close()

    color: Theme.panel

    Rectangle {
        id: bar
        width: parent.width
        height: 44
        color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.9)
        Text {
            objectName: "settingsBack"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Retour")
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.accentColor
            TapHandler {
                onTapped: slot.close()
            }
        }
        Text {
            objectName: "settingsTitle"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 160)
            elide: Text.ElideRight
            text: slot.title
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
}
