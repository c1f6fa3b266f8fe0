pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Fleet

// The Machines screen of the left column: each machine (one per host name, the
// Mac last) as a section with its light and identity line, then its rows. It
// checks every site and the hosts' status every 15 s while shown.
FocusScope {
    id: root

    readonly property MachinesModel machines: vm
    property bool addingSite: false

    MachinesModel {
        id: vm
        store: Store
        active: root.visible
    }

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: root.visible
        onActivated: vm.refresh()
    }

    AppBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 30
            Layout.bottomMargin: 12
            Text {
                objectName: "machinesHeading"
                text: Texts.l("Machines")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            ThemedButton {
                id: refreshButton
                objectName: "refreshButton"
                kind: ThemedButton.Link
                // Drawn only while hovered, pressed or focused, as the other rows' buttons.
                background: Rectangle {
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 6
                    color: refreshButton.down || refreshButton.hovered || refreshButton.visualFocus ? Theme.selection : "transparent"
                }
                symbol: "arrow.clockwise"
                labelColor: Theme.secondaryText
                symbolSize: 15
                Accessible.name: Texts.l("Refresh")
                ToolTip.visible: hovered
                ToolTip.text: Texts.l("Refresh")
                onClicked: vm.refresh()
            }
            ThemedButton {
                id: addSiteButton
                objectName: "addSiteButton"
                kind: ThemedButton.Link
                // Drawn only while hovered, pressed or focused, as the other rows' buttons.
                background: Rectangle {
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 6
                    color: addSiteButton.down || addSiteButton.hovered || addSiteButton.visualFocus ? Theme.selection : "transparent"
                }
                symbol: "plus"
                labelColor: Theme.accentText
                symbolSize: 15
                Accessible.name: Texts.l("Add a website")
                ToolTip.visible: hovered
                ToolTip.text: Texts.l("Add a website")
                onClicked: root.addingSite = true
            }
        }

        ListView {
            id: list
            objectName: "machinesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: vm.count > 0
            clip: true
            focus: true
            // Tab reaches the list; its current row (the first, when none is) shows the ring.
            activeFocusOnTab: true
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            model: vm
            currentIndex: -1
            ScrollBar.vertical: ThemedScrollBar {}
            Keys.onReturnPressed: vm.select(list.currentIndex)
            Keys.onEnterPressed: vm.select(list.currentIndex)

            delegate: Item {
                id: entry

                required property int index
                required property string kind
                required property string siteId
                required property string title
                required property string subtitle
                required property string word
                required property string status
                required property bool answering
                required property bool selected
                required property bool firstInSection
                required property string sectionIdentity
                required property bool sectionIsMac
                required property bool sectionOnline

                readonly property bool selectable: kind === "site" || kind === "mac"

                width: ListView.view.width
                implicitHeight: (firstInSection ? header.implicitHeight : 0) + body.height
                Accessible.role: Accessible.ListItem
                Accessible.name: title
                Accessible.onPressAction: vm.select(entry.index)

                Component.onCompleted: if (kind === "site") vm.checkSite(siteId)

                RowLayout {
                    id: header
                    objectName: "machineHeader"
                    visible: entry.firstInSection
                    x: 14
                    width: parent.width - 26
                    spacing: 8
                    StatusDot {
                        objectName: "machineLight"
                        Layout.topMargin: 14
                        Layout.bottomMargin: 4
                        diameter: 8
                        ring: 0
                        color: entry.sectionOnline ? Theme.green : Theme.systemGray
                    }
                    Icon {
                        Layout.topMargin: 14
                        Layout.bottomMargin: 4
                        name: entry.sectionIsMac ? "desktopcomputer" : "server.rack"
                        size: 11
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "machineIdentity"
                        Layout.fillWidth: true
                        Layout.topMargin: 14
                        Layout.bottomMargin: 4
                        text: entry.sectionIdentity
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }

                Rectangle {
                    id: body
                    y: entry.firstInSection ? header.implicitHeight : 0
                    width: parent.width
                    height: content.implicitHeight + 12
                    color: entry.selected ? Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.12)
                                          : "transparent"
                    // Inside the row: the list clips.
                    FocusRing {
                        gap: -2
                        shown: list.activeFocus && entry.ListView.isCurrentItem
                    }

                    RowLayout {
                        id: content
                        x: entry.kind === "site" || entry.kind === "mac" ? 14 : 26
                        width: parent.width - x - 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 0

                        FleetSiteRow {
                            objectName: "siteRow"
                            Layout.fillWidth: true
                            visible: entry.kind === "site"
                            name: entry.title
                            address: entry.subtitle
                            word: entry.word
                            status: entry.status
                        }
                        FleetMacRow {
                            objectName: "macRow"
                            Layout.fillWidth: true
                            visible: entry.kind === "mac"
                            name: entry.title
                            linkText: entry.subtitle
                        }
                        MachineProjectRow {
                            objectName: "conversationRow"
                            Layout.fillWidth: true
                            visible: entry.kind === "conversation"
                            title: entry.title
                            answering: entry.answering
                        }
                        Text {
                            objectName: "noProjects"
                            Layout.fillWidth: true
                            visible: entry.kind === "empty"
                            text: qsTr("No projects yet")
                            textFormat: Text.PlainText
                            font: Theme.callout
                            color: Theme.secondaryText
                        }
                        Icon {
                            visible: entry.selectable
                            name: "chevron.right"
                            size: 10
                            color: Theme.tertiaryText
                        }
                    }

                    TapHandler {
                        onTapped: {
                            list.currentIndex = entry.index
                            vm.select(entry.index)
                        }
                    }
                }

            }
        }

        EmptyContent {
            objectName: "machinesEmpty"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: vm.count === 0
            color: "transparent"
            title: qsTr("Nothing to monitor yet")
            symbol: "cpu"
            description: qsTr("Add a website to watch. It'll show up here.")
            buttonText: Texts.l("Add a website")
            buttonSymbol: "plus"
            onButtonClicked: root.addingSite = true
        }
    }

    AddFleetProjectSheet {
        id: sheet
        visible: root.addingSite
        onClosed: root.addingSite = false
    }
}
