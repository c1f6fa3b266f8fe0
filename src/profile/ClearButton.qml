import QtQuick
import Velloran.Components

// A small button that empties a text; shown only while the text is not empty.
ThemedButton {
    id: clear
    kind: ThemedButton.Link

    // The text it clears.
    property string value
    signal cleared()

    visible: clear.value !== ""
    padding: 2
    focusPolicy: Qt.NoFocus
    Accessible.name: "Clear"
    onClicked: clear.cleared()
    contentItem: Icon {
        name: "xmark.circle.fill"
        size: 14
        color: Theme.secondaryText
    }
}
