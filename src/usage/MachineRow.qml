import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components

// A machine holding the account: whether its runner answers, what it is, its
// label. A click opens the machine's sheet.
AbstractButton {
    id: row

    required property var serverId
    required property string label
    required property bool answering
    required property bool isMac

    focusPolicy: Qt.StrongFocus
    implicitHeight: implicitContentHeight + 8
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: row.clicked()
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    background: Rectangle {
        radius: 6
        color: row.activeFocus || row.hovered ? Theme.selection : "transparent"
    }
    contentItem: RowLayout {
        spacing: 8
        Rectangle {
            objectName: "machineDot"
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: row.answering ? Theme.green : Theme.tertiaryText
        }
        Icon {
            objectName: "machineSymbol"
            name: row.isMac ? "desktopcomputer" : "server.rack"
            size: 13
            color: Theme.secondaryText
        }
        Text {
            objectName: "machineLabel"
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.caption
            color: Theme.text
        }
        Icon {
            name: "chevron.right"
            size: 10
            color: Theme.tertiaryText
        }
    }
    FocusRing {
        shown: row.visualFocus
    }
}
