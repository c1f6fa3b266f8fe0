pragma ComponentBehavior: Bound

import QtQuick

// A row of capsules, one per level (0...1), each `barWidth` wide and
// max(barWidth, level × height) high, centred in the row's height. Bars are
// placed by index, so a new window of levels changes heights in place.
Item {
    id: bars

    property var levels: []
    property color color: "white"
    property real barWidth: 3
    property real spacing: 3

    implicitHeight: 28
    implicitWidth: row.implicitWidth

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: bars.spacing

        Repeater {
            model: bars.levels.length

            Rectangle {
                required property int index
                readonly property real level: Math.max(0, Math.min(1, Number(bars.levels[index]) || 0))

                anchors.verticalCenter: parent.verticalCenter
                width: bars.barWidth
                height: Math.max(bars.barWidth, level * bars.height)
                radius: width / 2
                color: bars.color

                Behavior on height {
                    NumberAnimation { duration: 90 }
                }
            }
        }
    }
}
