import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// Covers the explorer while host files download: a dimmed layer with a card
// showing the progress; and the alert when nothing could be fetched, or that
// names the files refused (too large, no room on disk).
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
        }

        contentItem: Column {
            spacing: 12
            Text {
                width: parent.width
                text: qsTr("Couldn't save")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
            }
            Text {
                width: parent.width
                text: root.saver.failureText
                      || qsTr("Couldn't fetch the file(s) from your Mac. Make sure the Velloran Mac app is open.")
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
