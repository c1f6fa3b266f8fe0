import QtQuick
import QtQuick.Layouts
import Velloran.Components

// One check row of the Monitor: a dot (checks) or the kind's symbol, the label,
// the value, and the arrow when the row is a link.
RowLayout {
    id: row

    property string label
    property string kind
    property string icon
    property string displayValue
    property string dot: "none"
    property bool valueIsRed
    property string linkUrl
    readonly property bool linked: linkUrl !== ""

    spacing: 10

    Item {
        implicitWidth: 16
        implicitHeight: 16
        StatusDot {
            objectName: "checkDot"
            anchors.centerIn: parent
            visible: row.dot !== "none"
            diameter: 9
            ring: 3
            color: row.dot === "green" ? Theme.green : row.dot === "red" ? Theme.red : Theme.systemGray
        }
        Icon {
            anchors.centerIn: parent
            visible: row.dot === "none"
            name: row.icon
            size: 12
            color: Theme.accentColor
        }
    }
    Text {
        objectName: "monitorLabel"
        Layout.fillWidth: true
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.subheadline
        color: Theme.text
    }
    Text {
        objectName: "monitorValue"
        Layout.leftMargin: 8
        Layout.maximumWidth: row.width / 2
        text: row.displayValue
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.subheadline.family
        font.pixelSize: Theme.subheadline.pixelSize
        font.weight: Font.Medium
        color: row.linked ? Theme.accentText : row.valueIsRed ? Theme.redText : Theme.text
    }
    Icon {
        visible: row.linked
        name: "arrow.up.right"
        size: 10
        color: Theme.accentColor
    }
}
