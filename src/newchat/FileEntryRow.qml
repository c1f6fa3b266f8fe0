import QtQuick
import Velloran.Components

// One entry of a folder listing: its symbol (or the mark in selection mode),
// its name shortened in the middle, and a file's size.
Rectangle {
    id: row

    required property int index
    required property string name
    required property bool isDir
    required property string sizeText
    required property string icon
    required property bool marked
    property bool selecting: false
    property bool current: false
    signal activated(int row)
    signal menuRequested(int row, Item source, point at)

    readonly property bool markable: row.selecting && !row.isDir
    readonly property bool saveable: !row.selecting && !row.isDir

    implicitHeight: 34
    color: row.current ? Theme.selection : "transparent"
    Accessible.role: Accessible.ListItem
    Accessible.name: row.name
    Accessible.onPressAction: row.activated(row.index)

    // The keyboard's context-menu request for the focused row.
    function requestMenu() {
        if (row.saveable)
            row.menuRequested(row.index, row, Qt.point(row.width / 2, row.height / 2))
    }

    Icon {
        id: symbol
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        size: 18
        name: row.markable ? (row.marked ? "checkmark.circle.fill" : "circle") : row.icon
        color: row.markable ? (row.marked ? Theme.accentColor : Theme.secondaryText)
                            : (row.isDir ? Theme.accentColor : Theme.secondaryText)
    }
    Text {
        objectName: "entryName"
        anchors.left: symbol.right
        anchors.leftMargin: 10
        anchors.right: size.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font: Theme.body
        color: Theme.text
    }
    Text {
        id: size
        objectName: "entrySize"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.sizeText
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
    }
    Rectangle {
        anchors.bottom: parent.bottom
        x: 44
        width: parent.width - 44
        height: 1
        color: Theme.divider
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.activated(row.index)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => { if (row.saveable) row.menuRequested(row.index, row, eventPoint.position) }
    }
}
