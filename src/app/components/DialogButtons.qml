import QtQuick

// The button row of a ThemedDialog's footer: its buttons side by side at the
// trailing edge, in the order given.
Item {
    default property alias buttons: row.data

    implicitWidth: row.implicitWidth + 40
    implicitHeight: row.implicitHeight + 20

    Row {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.top: parent.top
        spacing: 8
    }
}
