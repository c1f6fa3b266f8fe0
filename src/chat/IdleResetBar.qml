import QtQuick
import Velloran.Components
import Velloran.Chat

// After an hour without activity: the offer to reset the agent's context.
Rectangle {
    id: bar

    required property ChatViewModel vm

    visible: vm.bars.showIdleReset
    implicitHeight: visible ? stack.implicitHeight + 18 : 0
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.6)

    Rectangle {
        width: parent.width
        height: 0.5
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }
    Column {
        id: stack
        x: 12
        y: 9
        width: bar.width - 24
        spacing: 10
        Row {
            width: stack.width
            spacing: 7
            Icon {
                name: "clock.arrow.circlepath"
                size: 13
                color: Theme.accentColor
            }
            Text {
                objectName: "idleText"
                width: stack.width - 13 - 26 - 14
                text: "Pour économiser sur votre usage Claude Code, nous vous conseillons de réinitialiser votre contexte maintenant."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.text
            }
            Rectangle {
                objectName: "idleClose"
                width: 26
                height: 26
                radius: 13
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.07)
                Accessible.role: Accessible.Button
                Accessible.name: "Continuer sans réinitialiser"
                Icon {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 10
                    color: Theme.secondaryText
                }
                TapHandler {
                    onTapped: bar.vm.bars.idleResetDismissed = true
                }
            }
        }
        Row {
            spacing: 8
            Rectangle {
                objectName: "idleReset"
                width: (stack.width - 8) / 2
                height: 44
                radius: 11
                color: Theme.accentColor
                Text {
                    objectName: "idleResetText"
                    anchors.centerIn: parent
                    text: "Réinitialiser"
                    textFormat: Text.PlainText
                    font.family: Theme.footnote.family
                    font.pixelSize: Theme.footnote.pixelSize
                    font.weight: Font.DemiBold
                    color: "white"
                }
                TapHandler {
                    onTapped: bar.vm.bars.resetContext(false)
                }
            }
            Rectangle {
                objectName: "idleKeep"
                width: (stack.width - 8) / 2
                height: 44
                radius: 11
                color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.14)
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    text: "Garder les 50 derniers messages"
                    textFormat: Text.PlainText
                    font.family: Theme.footnote.family
                    font.pixelSize: Theme.footnote.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.accentText
                }
                TapHandler {
                    onTapped: bar.vm.bars.resetContext(true)
                }
            }
        }
    }
}
