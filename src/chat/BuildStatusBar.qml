import QtQuick
import Velloran.Components
import Velloran.Chat

// The running build or deploy of the conversation: one line and a progress line.
Rectangle {
    id: bar

    required property ChatViewModel vm

    visible: opacity > 0
    opacity: vm.bars.buildVisible ? 1 : 0
    Behavior on opacity { enabled: bar.vm.appeared; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    implicitHeight: vm.bars.buildVisible ? stack.implicitHeight + 12 : 0
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.6)

    Column {
        id: stack
        x: 14
        y: 6
        width: bar.width - 28
        spacing: 4
        Row {
            width: stack.width
            spacing: 8
            Icon {
                id: symbol
                objectName: "buildSymbol"
                anchors.verticalCenter: parent.verticalCenter
                name: bar.vm.bars.buildSymbol
                size: 12
                color: Theme.accentColor
            }
            Text {
                objectName: "buildLine"
                anchors.verticalCenter: parent.verticalCenter
                width: stack.width - symbol.width - 8
                text: bar.vm.bars.buildLine
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.family: Theme.caption.family
                font.pixelSize: Theme.caption.pixelSize
                font.weight: Font.Medium
                color: Theme.accentText
            }
        }
        Rectangle {
            // BuildProgressBar's slot: the conversation list brings the real one.
            objectName: "buildTrack"
            visible: !bar.vm.bars.buildWaiting
            width: stack.width
            height: 3
            radius: 1.5
            color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.18)
            Rectangle {
                objectName: "buildFill"
                height: parent.height
                radius: 1.5
                width: bar.vm.bars.buildPercent < 0 ? 0 : parent.width * Math.min(100, bar.vm.bars.buildPercent) / 100
                color: Theme.accentColor
            }
        }
    }
}
