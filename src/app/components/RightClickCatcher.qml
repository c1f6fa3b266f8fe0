import QtQuick

// Lies over an item and reports right-button presses; left and middle
// clicks, the wheel and hovering reach the item beneath. No menu of its own.
MouseArea {
    id: root

    signal rightClicked()

    acceptedButtons: Qt.RightButton
    hoverEnabled: false
    scrollGestureEnabled: false
    onPressed: root.rightClicked()
}
