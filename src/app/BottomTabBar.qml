pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App

// The five section tabs at the foot of the left column, with the unread badge
// on Projects and the status dots on Machines and Monitor.
Rectangle {
    id: bar
    objectName: "bottomTabBar"

    required property RootViewModel vm

    implicitHeight: 7 + 27 + 3 + 13 + 8
    color: Theme.panel

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.divider
    }

    Row {
        anchors.fill: parent
        anchors.topMargin: 7
        anchors.bottomMargin: 8

        Repeater {
            model: [
                { section: "Conversation", title: "Projects", icon: "message.fill", badge: true, dot: "" },
                { section: "Fleet", title: "Machines", icon: "server.rack", badge: false, dot: "fleet" },
                { section: "Monitor", title: "Monitor", icon: "waveform.path.ecg", badge: false, dot: "monitor" },
                { section: "Usage", title: "AI Usage", icon: "gauge.with.dots.needle.67percent", badge: false, dot: "" },
                { section: "Profile", title: "Profile", icon: "", badge: false, dot: "" }
            ]
            delegate: AbstractButton {
                id: tab
                required property var modelData
                readonly property bool selected: Store.section === modelData.section
                readonly property color tint: selected ? Theme.accentColor : Theme.secondaryText
                objectName: "tab" + modelData.section
                width: bar.width / 5
                height: parent.height
                Accessible.name: Texts.l(modelData.title)
                Accessible.role: Accessible.PageTab
                onClicked: {
                    if (modelData.section === "Conversation")
                        Store.selectedChatId = undefined
                    Store.section = modelData.section
                }

                Column {
                    width: parent.width
                    spacing: 3
                    Item {
                        id: iconArea
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 27
                        height: 27
                        Icon {
                            anchors.centerIn: parent
                            visible: tab.modelData.icon !== ""
                            name: tab.modelData.icon
                            size: 22
                            color: tab.tint
                        }
                        AvatarView {
                            anchors.centerIn: parent
                            visible: tab.modelData.section === "Profile"
                            size: 25
                            name: bar.vm.meName
                            url: bar.vm.meAvatarUrl
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            visible: tab.modelData.section === "Profile"
                            width: 27
                            height: 27
                            radius: 13.5
                            color: "transparent"
                            border.width: 2
                            border.color: tab.selected ? Theme.accentColor : "transparent"
                        }
                        Rectangle {
                            objectName: "unreadBadge"
                            visible: tab.modelData.badge && bar.vm.unreadBadge !== ""
                            x: parent.width + 13 - width
                            y: -5
                            width: Math.max(height, badgeText.implicitWidth + 8)
                            height: badgeText.implicitHeight + 2
                            radius: height / 2
                            color: Theme.red
                            Text {
                                id: badgeText
                                objectName: "unreadBadgeText"
                                anchors.centerIn: parent
                                text: bar.vm.unreadBadge
                                textFormat: Text.PlainText
                                color: "white"
                                font.family: Theme.caption.family
                                font.pixelSize: 9
                                font.bold: true
                            }
                        }
                        Rectangle {
                            objectName: "statusDot"
                            readonly property bool on: tab.modelData.dot === "fleet" ? bar.vm.fleetDot
                                                      : tab.modelData.dot === "monitor" ? bar.vm.monitorDot : false
                            visible: on
                            x: parent.width + 11 - width
                            y: -3
                            width: 12
                            height: 12
                            radius: 6
                            color: tab.modelData.dot === "fleet" ? Store.fleetOverallColor : Store.monitorAlertColor
                            border.width: 1.5
                            border.color: bar.color
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Texts.l(tab.modelData.title)
                        textFormat: Text.PlainText
                        color: tab.tint
                        font.family: Theme.caption.family
                        font.pixelSize: 10
                        font.weight: Font.Medium
                    }
                }
                FocusRing {
                    shown: tab.visualFocus
                }
            }
        }
    }
}
