import QtQuick
import Velloran.Components

// A row of the settings sheet: a labelled symbol on the left and, on the right,
// either a status (a green or red dot and "Online"/"Offline") when `status`, or
// a selectable value (monospaced when `mono`).
Item {
    id: row

    property string title
    property string icon
    property bool status: false
    property bool online: false
    property string value
    property bool mono: false

    width: parent ? parent.width : 0
    implicitHeight: Math.max(label.implicitHeight, row.status ? stateText.implicitHeight : valueText.implicitHeight)

    Row {
        id: label
        spacing: 6
        Icon {
            name: row.icon
            size: 16
            color: Theme.accentColor
        }
        Text {
            objectName: "rowTitle"
            text: row.title
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.text
        }
    }
    Row {
        visible: row.status
        anchors.right: parent.right
        spacing: 6
        Rectangle {
            objectName: "statusDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: row.online ? Theme.green : Theme.red
        }
        Text {
            id: stateText
            objectName: "statusText"
            text: row.online ? Texts.l("Online") : Texts.l("Offline")
            font: Theme.callout
            color: Theme.secondaryText
        }
    }
    TextMetrics {
        id: valueMetrics
        font: valueText.font
        text: row.value
    }
    TextEdit {
        id: valueText
        objectName: "rowValue"
        visible: !row.status
        anchors.right: parent.right
        width: Math.min(Math.ceil(valueMetrics.advanceWidth) + 2, Math.max(0, row.width - label.implicitWidth - 8))
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        horizontalAlignment: TextEdit.AlignRight
        text: row.value
        font: row.mono ? Theme.monoCaption : Theme.callout
        color: Theme.secondaryText
        selectionColor: Theme.selection
    }
}
