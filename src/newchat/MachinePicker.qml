pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.NewChat

// The first step of a new project: the machines that run the agent. An
// answering machine opens its folder browser (`machineChosen`); the second
// section switches the sheet to joining by invite code.
FocusScope {
    id: root

    property bool offersJoin: true
    signal machineChosen(int serverId)
    signal joinByCode()
    signal cancel()

    implicitWidth: 420
    implicitHeight: 520

    readonly property MachineListModel machines: MachineListModel { store: Store }

    SheetBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        title: qsTr("New project")
        leadingText: qsTr("Cancel")
        leadingName: "pickerCancel"
        onLeadingClicked: root.cancel()
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: content.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 20
            y: 16
            width: parent.width - 40
            spacing: 6

            Text {
                objectName: "machinesHeader"
                text: qsTr("Which machine?")
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.secondaryText
                leftPadding: 12
            }
            Rectangle {
                width: parent.width
                height: list.height
                radius: 10
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                clip: true

                ListView {
                    id: list
                    objectName: "machineList"
                    width: parent.width
                    height: contentHeight
                    interactive: false
                    focus: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    model: root.machines
                    currentIndex: 0
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Which machine?")
                    Keys.onReturnPressed: open(currentIndex)
                    Keys.onEnterPressed: open(currentIndex)

                    function open(row: int) {
                        if (root.machines.isEnabled(row))
                            root.machineChosen(root.machines.serverIdAt(row))
                    }

                    delegate: Item {
                        id: row
                        required property int index
                        required property int serverId
                        required property string name
                        required property string subtitle
                        required property bool answering
                        required property bool isMac

                        objectName: "machineRow" + serverId
                        width: ListView.view.width
                        height: 52
                        Accessible.role: Accessible.ListItem
                        Accessible.name: name
                        Accessible.onPressAction: list.open(index)

                        Rectangle {
                            anchors.fill: parent
                            color: Theme.selection
                            visible: list.activeFocus && list.currentIndex === row.index
                        }
                        Row {
                            anchors.left: parent.left
                            anchors.leftMargin: 14
                            anchors.right: chevron.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            opacity: row.answering ? 1 : 0.4

                            Rectangle {
                                objectName: "statusDot"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10
                                height: 10
                                radius: 5
                                color: row.answering ? Theme.green : Theme.secondaryText
                            }
                            Item {
                                width: 24
                                height: 24
                                anchors.verticalCenter: parent.verticalCenter
                                Icon {
                                    objectName: "machineIcon"
                                    anchors.centerIn: parent
                                    name: row.isMac ? "desktopcomputer" : "server.rack"
                                    size: 18
                                    color: Theme.accentColor
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 10 - 24 - 24
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: row.name
                                    textFormat: Text.PlainText
                                    font.family: Theme.body.family
                                    font.pixelSize: Theme.body.pixelSize
                                    font.weight: Font.Medium
                                    color: Theme.text
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Text {
                                    width: parent.width
                                    visible: row.subtitle !== ""
                                    text: row.subtitle
                                    textFormat: Text.PlainText
                                    font: Theme.caption
                                    color: Theme.secondaryText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                        Icon {
                            id: chevron
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.right"
                            size: 12
                            color: Theme.tertiaryText
                            opacity: row.answering ? 1 : 0.4
                        }
                        Rectangle {
                            anchors.left: parent.left
                            anchors.leftMargin: 14
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            height: 1
                            color: Theme.divider
                            visible: row.index < list.count - 1
                        }
                        TapHandler {
                            enabled: row.answering
                            onTapped: {
                                list.currentIndex = row.index
                                list.open(row.index)
                            }
                        }
                    }
                }
                // Inside the rounded box, which clips.
                FocusRing {
                    gap: -2
                    shown: list.activeFocus
                }
            }
            Text {
                width: parent.width
                text: qsTr("Pick where this project lives. The next step chooses a folder on that machine.")
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                leftPadding: 12
                rightPadding: 12
            }
            Item { width: 1; height: 14; visible: root.offersJoin }
            Rectangle {
                width: parent.width
                height: 44
                radius: 10
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                visible: root.offersJoin

                AbstractButton {
                    id: joinButton
                    objectName: "joinByCodeButton"
                    anchors.fill: parent
                    Accessible.name: qsTr("Join with invite code or QR")
                    onClicked: root.joinByCode()
                    contentItem: Row {
                        leftPadding: 14
                        spacing: 10
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "qrcode"
                            size: 18
                            color: Theme.accentColor
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Join with invite code or QR")
                            textFormat: Text.PlainText
                            font: Theme.body
                            color: Theme.accentText
                        }
                    }
                    background: Rectangle {
                        radius: 10
                        color: joinButton.pressed ? Theme.selection : "transparent"
                    }
                    FocusRing {
                        shown: joinButton.visualFocus
                    }
                }
            }
            Text {
                width: parent.width
                visible: root.offersJoin
                text: qsTr("Got an invite code or QR for an existing conversation? Join it instead.")
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                leftPadding: 12
                rightPadding: 12
            }
        }
    }
}
