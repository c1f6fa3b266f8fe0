import QtQuick
import Velloran.Components
import Velloran.Chat

// An agent session's context window: token count, percent and gauge.
Rectangle {
    id: bar

    required property ChatViewModel vm

    visible: vm.isSession
    implicitHeight: visible ? rows.implicitHeight + 8 : 0
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.6)

    Column {
        id: rows
        x: 14
        y: 4
        width: bar.width - 28
        spacing: 3
        Row {
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "gauge.with.dots.needle.33percent"
                size: 11
                color: Theme.secondaryText
            }
            Text {
                objectName: "contextText"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Context %1 token").arg(bar.vm.contextText)
                textFormat: Text.PlainText
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.Medium
                color: Theme.secondaryText
            }
            Text {
                objectName: "contextPercent"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("%1%").arg(bar.vm.contextPercent)
                textFormat: Text.PlainText
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.DemiBold
                color: bar.vm.contextColor
            }
        }
        Rectangle {
            width: rows.width
            height: 4
            radius: 2
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.18)
            Rectangle {
                objectName: "contextGauge"
                height: parent.height
                radius: 2
                width: Math.max(3, parent.width * bar.vm.contextFraction)
                color: bar.vm.contextColor
            }
        }
    }
}
