import QtQuick
import Velloran.Components

// A placeholder: a symbol, a title and a description, centred on the app
// background, with an optional action button below them.
AppBackground {
    id: root

    property string title
    property string symbol
    property string description
    // The action button, shown only while it has a text.
    property string buttonText
    property string buttonSymbol
    signal buttonClicked()

    Accessible.role: Accessible.StaticText
    Accessible.name: title

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        spacing: 8

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.symbol
            size: 40
            color: Theme.secondaryText
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            font: Theme.title2
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "emptyDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.description
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        ThemedButton {
            objectName: "emptyButton"
            kind: ThemedButton.Link
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.buttonText !== ""
            text: root.buttonText
            symbol: root.buttonSymbol
            symbolSize: 14
            font: Theme.body
            Accessible.name: root.buttonText
            onClicked: root.buttonClicked()
        }
    }
}
