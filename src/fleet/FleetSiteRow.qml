import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A watched site: its light, name, address and short status word.
RowLayout {
    id: row

    property string name
    property string address
    property string word
    property string status: "loading"

    spacing: 11

    FleetStatusDot {
        objectName: "siteDot"
        status: row.status
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        spacing: 2
        Text {
            objectName: "siteName"
            Layout.fillWidth: true
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.body.family
            font.pixelSize: Theme.body.pixelSize
            font.weight: Font.Medium
            color: Theme.text
        }
        Text {
            objectName: "siteAddress"
            Layout.fillWidth: true
            text: row.address
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.caption
            color: Theme.secondaryText
        }
    }
    Text {
        objectName: "siteWord"
        Layout.leftMargin: 8
        text: row.word
        textFormat: Text.PlainText
        font: Theme.caption2
        color: Theme.secondaryText
    }
}
