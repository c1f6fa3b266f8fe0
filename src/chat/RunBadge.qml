import QtQuick
import Velloran.Components

// Under a queued prompt: "QUEUED" (with a bolt for a priority prompt), send
// now, edit, cancel and expand; under the prompt the agent works on: the
// working indicator; nothing otherwise.
Item {
    id: badge

    property string ccStatus: ""
    property bool priority: false
    property bool expanded: false

    signal sendNow()
    signal edit()
    signal cancel()
    signal toggleExpanded()

    visible: ccStatus === "pending" || ccStatus === "processing"
    implicitWidth: ccStatus === "pending" ? queuedPart.implicitWidth : ccStatus === "processing" ? workingPart.implicitWidth : 0
    implicitHeight: ccStatus === "pending" ? queuedPart.implicitHeight : ccStatus === "processing" ? workingPart.implicitHeight : 0

    // Each part is made the first time it shows (most rows never show either) and
    // kept from then on.
    function makeShownPart() {
        if (ccStatus === "pending")
            queuedPart.active = true
        else if (ccStatus === "processing")
            workingPart.active = true
    }
    onCcStatusChanged: makeShownPart()
    Component.onCompleted: makeShownPart()

    // qmllint disable unqualified
    Loader {
        id: queuedPart
        active: false
        sourceComponent: Row {
            objectName: "queuedBadge"
            visible: badge.ccStatus === "pending"
            spacing: 7

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: label.implicitWidth + 14
                height: label.implicitHeight + 4
                radius: height / 2
                color: Theme.accentColor
                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 3
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "tray.full.fill"
                        size: 8
                        color: "white"
                    }
                    Text {
                        objectName: "queuedLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("QUEUED")
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.weight: Font.Black
                        font.letterSpacing: 0.4
                        color: "white"
                    }
                    Icon {
                        objectName: "priorityBolt"
                        visible: badge.priority
                        anchors.verticalCenter: parent.verticalCenter
                        name: "bolt.fill"
                        size: 8
                        color: "white"
                    }
                }
            }
            BadgeButton {
                objectName: "sendNowButton"
                symbol: "bolt.circle.fill"
                tint: Theme.orange
                onClicked: badge.sendNow()
            }
            BadgeButton {
                objectName: "editQueuedButton"
                symbol: "pencil.circle.fill"
                onClicked: badge.edit()
            }
            BadgeButton {
                objectName: "cancelQueuedButton"
                symbol: "xmark.circle.fill"
                onClicked: badge.cancel()
            }
            BadgeButton {
                objectName: "expandButton"
                symbol: badge.expanded ? "chevron.up" : "chevron.down"
                symbolSize: 11
                onClicked: badge.toggleExpanded()
            }
        }
    }

    Loader {
        id: workingPart
        active: false
        sourceComponent: WorkingIndicator {
            objectName: "runWorking"
            visible: badge.ccStatus === "processing"
            color: Theme.accentColor
            barCount: 4
            height: 12
            width: implicitWidth
        }
    }
    // qmllint enable unqualified

    component BadgeButton: MouseArea {
        id: button
        property string symbol
        property color tint: Theme.secondaryText
        property real symbolSize: 16
        width: 18
        height: 18
        anchors.verticalCenter: parent.verticalCenter
        cursorShape: Qt.PointingHandCursor
        Icon {
            anchors.centerIn: parent
            name: button.symbol
            size: button.symbolSize
            color: button.tint
        }
    }
}
