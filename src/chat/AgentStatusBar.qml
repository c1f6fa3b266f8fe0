import QtQuick
import Velloran.Components
import Velloran.Chat

// While the agent works: its bars, the status line and the stop button.
Rectangle {
    id: bar

    required property ChatViewModel vm

    visible: vm.bars.working
    implicitHeight: visible ? 36 : 0
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.6)

    WorkingIndicator {
        id: bars
        objectName: "statusBars"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.accentColor
        barCount: 5
        height: 15
        width: implicitWidth
    }
    Text {
        objectName: "statusLine"
        anchors.left: bars.right
        anchors.leftMargin: 10
        anchors.right: stopArea.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: bar.vm.bars.stopRequested ? qsTr("Stopping…") : bar.vm.bars.statusLine
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.caption
        color: Theme.secondaryText
    }
    Item {
        id: stopArea
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        ThemedBusyIndicator {
            anchors.fill: parent
            visible: bar.vm.bars.stopRequested
            running: visible
        }
        Rectangle {
            objectName: "stopButton"
            anchors.fill: parent
            visible: !bar.vm.bars.stopRequested
            radius: width / 2
            color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.15)
            Accessible.role: Accessible.Button
            Accessible.name: "stop"
            Icon {
                anchors.centerIn: parent
                name: "stop.fill"
                size: 12
                color: Theme.red
            }
            TapHandler {
                onTapped: bar.vm.bars.stop()
            }
        }
    }
}
