import QtQuick
import Velloran.Components

// One group of the settings sheet: an optional header, its rows on a rounded
// card, an optional footer.
Column {
    id: group

    property string header
    property string footer
    default property alias rows: card.data

    spacing: 6

    Text {
        visible: group.header !== ""
        leftPadding: 12
        text: group.header
        textFormat: Text.PlainText
        font: Theme.footnote
        color: Theme.secondaryText
    }
    Rectangle {
        width: group.width
        height: card.implicitHeight + 20
        radius: 10
        color: Theme.bubbleIn
        Column {
            id: card
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 12
        }
    }
    Text {
        visible: group.footer !== ""
        width: group.width
        leftPadding: 12
        rightPadding: 12
        text: group.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.footnote
        color: Theme.secondaryText
    }
}
