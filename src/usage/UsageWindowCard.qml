import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Usage

// One quota window of a Claude account: the used share on a ring, the pace
// against the share of the window already passed, and when it resets. It keeps
// no clock: the screen hands it `now`.
Rectangle {
    id: card

    property string title
    property string shortName          // accepted, shown nowhere
    property real window: 18000
    property var utilization
    property string resetsAt
    property date now

    readonly property color pace: face.overPace ? Theme.orange : Theme.green

    implicitWidth: 320
    implicitHeight: content.implicitHeight + 32
    radius: 18
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, Theme.dark ? 0.07 : 0.05)
    border.width: 1
    border.color: Qt.rgba(pace.r, pace.g, pace.b, 0.25)
    Accessible.role: Accessible.StaticText
    Accessible.name: title + " " + face.utilText

    UsageWindowFace {
        id: face
        window: card.window
        utilization: card.utilization
        resetsAt: card.resetsAt
        now: card.now
    }

    component StatRow: Row {
        id: stat
        property string label
        property string value
        property color valueColor: Theme.secondaryText
        property string valueName
        Layout.alignment: Qt.AlignRight
        spacing: 6
        Text {
            anchors.baseline: valueText.baseline
            text: stat.label
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
        Text {
            id: valueText
            objectName: stat.valueName
            text: stat.value
            textFormat: Text.PlainText
            font.family: Theme.subheadline.family
            font.pixelSize: Theme.subheadline.pixelSize
            font.weight: Font.DemiBold
            color: stat.valueColor
        }
    }

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Icon {
                name: "clock.arrow.circlepath"
                size: 16
                color: card.pace
            }
            // Takes the room the pill leaves: a long reset date wraps rather
            // than push the pill out of the card.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.headline
                    color: Theme.text
                }
                Text {
                    objectName: "resetLine"
                    Layout.fillWidth: true
                    visible: face.hasReset
                    text: Texts.l("Resets") + " " + face.resetClockText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            Rectangle {
                objectName: "pacePill"
                implicitWidth: paceText.implicitWidth + 18
                implicitHeight: paceText.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(card.pace.r, card.pace.g, card.pace.b, 0.16)
                Text {
                    id: paceText
                    objectName: "paceText"
                    anchors.centerIn: parent
                    text: face.overPace ? Texts.l("Ahead of pace") : Texts.l("On track")
                    textFormat: Text.PlainText
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.bold: true
                    color: card.pace
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 18
            Item {
                implicitWidth: 96
                implicitHeight: 96
                UsageRing {
                    objectName: "ring"
                    anchors.fill: parent
                    lineWidth: 11
                    trackColor: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.18)
                    color: card.pace
                    value: face.util
                    Behavior on value { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
                }
                Text {
                    objectName: "ringText"
                    anchors.centerIn: parent
                    text: face.utilText
                    textFormat: Text.PlainText
                    font.family: Theme.title1.family
                    font.pixelSize: Theme.title1.pixelSize
                    font.bold: true
                    color: Theme.text
                }
            }
            Item { Layout.fillWidth: true }
            ColumnLayout {
                spacing: 5
                StatRow {
                    label: Texts.l("Used")
                    value: face.utilText
                    valueColor: card.pace
                    valueName: "usedValue"
                }
                StatRow {
                    visible: face.hasExpected
                    label: Texts.l("Elapsed")
                    value: face.elapsedText
                    valueName: "elapsedValue"
                }
                StatRow {
                    visible: face.hasReset
                    label: Texts.l("Resets in")
                    value: face.countdownText
                    valueName: "resetsInValue"
                }
            }
        }
    }
}
