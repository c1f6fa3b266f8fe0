import QtQuick
import QtQuick.Controls
import Velloran.Components

// A small button that empties a text; shown only while the text is not empty.
Button {
    id: clear

    // The text it clears.
    property string value
    signal cleared()

    visible: clear.value !== ""
    flat: true
    padding: 2
    focusPolicy: Qt.NoFocus
    Accessible.name: "Clear"
    onClicked: clear.cleared()
    background: Item {}
    contentItem: Icon {
        name: "xmark.circle.fill"
        size: 14
        color: Theme.secondaryText
    }
}
