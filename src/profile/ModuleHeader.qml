import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A module screen's title row: the title (through Texts) in the headline font,
// then whatever trailing content the screen gives, at the trailing edge.
Item {
    id: root

    property string title
    default property alias trailing: trailingRow.data

    implicitHeight: 44 + row.implicitHeight + 10
    implicitWidth: row.implicitWidth + 32

    RowLayout {
        id: row
        x: 16
        y: 44
        width: root.width - 32
        Text {
            objectName: "moduleTitle"
            Layout.leftMargin: 8
            text: Texts.l(root.title)
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        Item { Layout.fillWidth: true }
        Row {
            id: trailingRow
            spacing: 8
        }
    }
}
