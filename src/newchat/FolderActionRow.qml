import QtQuick
import Velloran.Components

// One tappable row of the folder browser: a symbol, a label and, for a folder,
// a trailing chevron. Tab reaches it (a folder list's rows leave that to their
// list); Space or Return presses it.
Item {
    id: root

    property string symbol
    property color symbolColor: Theme.accentColor
    property string label
    property bool chevron: false
    property bool highlighted: false
    property bool divider: true
    signal activated()

    implicitHeight: 40
    activeFocusOnTab: enabled
    Keys.onSpacePressed: root.activated()
    Keys.onReturnPressed: root.activated()
    Keys.onEnterPressed: root.activated()
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: activated()

    Rectangle {
        anchors.fill: parent
        color: Theme.selection
        visible: root.highlighted || tap.pressed
    }
    Icon {
        id: icon
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        name: root.symbol
        size: 16
        color: root.symbolColor
    }
    Text {
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        font: Theme.body
        color: root.chevron ? Theme.text : Theme.accentText
        elide: Text.ElideMiddle
    }
    Icon {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: root.chevron
        name: "chevron.right"
        size: 11
        color: Theme.tertiaryText
    }
    Rectangle {
        anchors.left: parent.left
        anchors.leftMargin: 40
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.divider
        visible: root.divider
    }
    TapHandler {
        id: tap
        onTapped: root.activated()
    }
    // Inside the row: its box clips.
    FocusRing {
        gap: -2
        shown: root.activeFocus && root.activeFocusOnTab
    }
}
