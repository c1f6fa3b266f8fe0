pragma ComponentBehavior: Bound

import QtQuick

// Three dots rising and falling one after another: the transcript is on its way.
Row {
    id: dots

    property color color: "white"

    spacing: 6

    Repeater {
        model: 3

        Item {
            id: slot
            required property int index

            width: 9
            height: 14

            Rectangle {
                id: dot
                y: 5
                width: 9
                height: 9
                radius: 4.5
                color: dots.color

                SequentialAnimation {
                    running: true
                    PauseAnimation { duration: slot.index * 150 }
                    SequentialAnimation {
                        loops: Animation.Infinite
                        NumberAnimation { target: dot; property: "y"; to: 0; duration: 450; easing.type: Easing.InOutQuad }
                        NumberAnimation { target: dot; property: "y"; to: 5; duration: 450; easing.type: Easing.InOutQuad }
                    }
                }
            }
        }
    }
}
