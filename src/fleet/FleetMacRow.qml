import QtQuick
import QtQuick.Layouts
import Velloran.Components

// The user's Mac: the link's light, the Mac's name and the link's state.
RowLayout {
    id: row

    property string name
    property string linkText

    spacing: 11

    StatusDot {
        objectName: "macDot"
        color: Theme.macLinkColor(Store.macLinkStatus)
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        spacing: 2
        Text {
            objectName: "macName"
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
            objectName: "macLink"
            Layout.fillWidth: true
            text: row.linkText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.caption
            color: Theme.secondaryText
        }
    }
}
