import QtQuick
import Velloran.Components
import Velloran.Chat

// What the agent is using on the Mac right now: the browser and screenshots.
// Not interactive; the symbols pulse while shown.
Item {
    id: chips

    required property ComposeController compose
    readonly property bool shown: compose.chromeChip || compose.screenshotChip

    implicitHeight: shown ? row.implicitHeight + 4 : 0
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Row {
        id: row
        x: 14
        y: 3
        spacing: 10
        Row {
            objectName: "chromeChip"
            visible: chips.compose.chromeChip
            spacing: 5
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "globe"
                size: 10
                color: Theme.accentColor
                SequentialAnimation on opacity {
                    running: chips.compose.chromeChip
                    loops: Animation.Infinite
                    NumberAnimation { from: 1; to: 0.35; duration: 600; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 0.35; to: 1; duration: 600; easing.type: Easing.InOutQuad }
                }
            }
            Text {
                text: Texts.l("Using Chrome")
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.accentText
            }
        }
        Row {
            objectName: "screenshotChip"
            visible: chips.compose.screenshotChip
            spacing: 5
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "camera.viewfinder"
                size: 10
                color: Theme.blue
                SequentialAnimation on opacity {
                    running: chips.compose.screenshotChip
                    loops: Animation.Infinite
                    NumberAnimation { from: 1; to: 0.35; duration: 600; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 0.35; to: 1; duration: 600; easing.type: Easing.InOutQuad }
                }
            }
            Text {
                text: Texts.l("Using Screenshot")
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.blueText
            }
        }
    }
}
