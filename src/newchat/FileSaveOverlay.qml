import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// Covers the explorer while host files download: a dimmed layer with a card
// showing the progress; a notice near the bottom once a save landed, naming
// what went where; and the alert when a save failed, with its reason (nothing
// fetched, files refused as too large or with no room on disk, a write failed).
Item {
    id: root

    required property FileSaver saver

    Rectangle {
        objectName: "saveOverlay"
        anchors.fill: parent
        visible: root.saver.saving
        color: Theme.dimLayer

        // The dimmed layer takes every click meant for the explorer.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
        }

        Rectangle {
            anchors.centerIn: parent
            width: card.implicitWidth + 44
            height: card.implicitHeight + 44
            radius: 16
            color: Theme.material
            border.color: Theme.sheetEdge

            Column {
                id: card
                anchors.centerIn: parent
                spacing: 10

                ThemedBusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 28
                    height: 28
                    running: root.saver.saving
                }
                Text {
                    objectName: "saveProgress"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.saver.progressText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
    }

    Rectangle {
        objectName: "savedNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(savedRow.implicitWidth + 32, root.width - 32)
        height: savedRow.implicitHeight + 20
        radius: height / 2
        visible: root.saver.savedText !== ""
        color: Qt.rgba(0, 0, 0, 0.8)
        Accessible.role: Accessible.StaticText
        Accessible.name: root.saver.savedText
        Row {
            id: savedRow
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                size: 14
                color: "white"
            }
            Text {
                objectName: "savedText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, root.width - 96)
                text: root.saver.savedText
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: "white"
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.Medium
            }
        }
    }

    Popup {
        id: failure
        objectName: "saveFailedAlert"
        anchors.centerIn: parent
        width: Math.min(root.width - 40, 320)
        modal: true
        // The design's dim behind it, lighter in the light design.
        Overlay.modal: Rectangle { color: Theme.dimLayer }
        padding: 20
        closePolicy: Popup.CloseOnEscape
        // It takes the keyboard, so Return and Escape reach it.
        focus: true
        visible: root.saver.failed
        onClosed: root.saver.dismissFailure()
        background: Rectangle {
            radius: 12
            color: Theme.panel
            border.color: Theme.sheetEdge
        }

        contentItem: Column {
            spacing: 12
            Text {
                width: parent.width
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Couldn't save")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
            }
            Text {
                width: parent.width
                objectName: "saveFailedText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: root.saver.failureText
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.text
                wrapMode: Text.Wrap
            }
            AccentButton {
                objectName: "saveFailedOk"
                anchors.right: parent.right
                width: 80
                label: qsTr("OK")
                // The alert's one button has the keyboard: Return or Space presses it.
                focus: true
                Keys.onReturnPressed: failure.close()
                Keys.onEnterPressed: failure.close()
                onClicked: failure.close()
            }
        }
    }
}
