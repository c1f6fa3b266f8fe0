import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A fixed entry of the list (an accent circle with a symbol, and a title); a
// click runs `activated` unless the menu is sliding. No screen places it yet.
Item {
    id: root

    property string title
    property string icon
    property bool selected: false
    signal activated()

    implicitHeight: Math.max(64, label.implicitHeight) + 12 + 8

    Rectangle {
        anchors.fill: parent
        color: root.selected ? Theme.selection : "transparent"
    }
    RowLayout {
        id: label
        anchors.fill: parent
        anchors.leftMargin: Theme.rowInsetLeading
        anchors.rightMargin: Theme.rowInsetTrailing
        anchors.topMargin: Theme.rowInsetTop + 6
        anchors.bottomMargin: Theme.rowInsetBottom + 6
        spacing: 10
        Rectangle {
            implicitWidth: 42
            implicitHeight: 42
            radius: 21
            color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.18)
            Icon { anchors.centerIn: parent; name: root.icon; size: 18; color: Theme.accentColor }
        }
        Text {
            text: root.title
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    TapHandler {
        onTapped: {
            if (!Store.menuSliding)
                root.activated();
        }
    }
}
