import QtQuick
import Velloran.Components
import Velloran.Chat

// The pinned message as a floating card over the timeline's top edge: accent
// stripe, pin and sender, one line of text, the unpin button. A click anywhere
// else on it brings the message into view.
Item {
    id: bar

    required property ChatViewModel vm

    visible: vm.pinned.shown
    implicitHeight: visible ? card.height + 7 : 0

    MouseArea {
        anchors.fill: parent
        onClicked: bar.vm.pinned.tap()
    }

    Rectangle {
        // The card's shadow, drawn as a soft offset layer.
        x: card.x - 1
        y: card.y + 2
        width: card.width + 2
        height: card.height + 2
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.12)
    }
    Rectangle {
        id: card
        objectName: "pinnedCard"
        x: 8
        y: 7
        width: bar.width - 16
        height: row.implicitHeight + 16
        radius: 13
        color: Theme.dark ? Qt.rgba(0.17, 0.17, 0.17, 1) : "white"
        border.width: 1.5
        border.color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.55)
        // For assistive technology the card reads as its message, a button that shows it.
        Accessible.role: Accessible.Button
        Accessible.name: bar.vm.pinned.text
        Accessible.description: bar.vm.pinned.sender
        Accessible.onPressAction: bar.vm.pinned.tap()

        Row {
            id: row
            x: 12
            y: 8
            width: card.width - 24
            spacing: 9

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: 30
                radius: 1.5
                color: Theme.accentColor
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - 3 - unpin.width - 2 * row.spacing - 4
                spacing: 1
                Row {
                    spacing: 4
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "pin.fill"
                        size: 9
                        color: Theme.accentColor
                    }
                    Text {
                        objectName: "pinnedSender"
                        text: bar.vm.pinned.sender
                        textFormat: Text.PlainText
                        font.family: Theme.caption2.family
                        font.pixelSize: Theme.caption2.pixelSize
                        font.bold: true
                        color: Theme.accentText
                    }
                }
                Text {
                    objectName: "pinnedText"
                    width: parent.width
                    text: bar.vm.pinned.text
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    font: Theme.caption
                    color: Theme.text
                    opacity: 0.85
                }
            }
            Item {
                width: 4
                height: 1
            }
            Icon {
                id: unpin
                objectName: "pinnedUnpin"
                anchors.verticalCenter: parent.verticalCenter
                name: "xmark.circle.fill"
                size: 17
                color: Theme.secondaryText
                Accessible.role: Accessible.Button
                Accessible.name: "xmark.circle.fill"
                Accessible.onPressAction: bar.vm.pinned.unpin()
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    onClicked: bar.vm.pinned.unpin()
                }
            }
        }
    }
}
