pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Fleet

// The Monitor screen of the left column: every watched site's checks, its own
// monitors included, one section per site. It checks every site every 15 s
// while shown.
FocusScope {
    id: root

    readonly property MonitorModel monitor: vm

    MonitorModel {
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
                objectName: "monitorHeading"
                text: Texts.l("Monitor")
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
                ThemedToolTip {
                    visible: refreshButton.hovered
                    text: Texts.l("Refresh")
                }
                onClicked: vm.refresh()
            }
        }

        ListView {
            id: list
            objectName: "monitorList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: vm.siteCount > 0
            clip: true
            focus: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            model: vm
            currentIndex: -1
            ScrollBar.vertical: ThemedScrollBar {}
            Keys.onReturnPressed: vm.open(list.currentIndex)
            Keys.onEnterPressed: vm.open(list.currentIndex)

            delegate: Item {
                id: entry

                required property int index
                required property string siteId
                required property string siteName
                required property bool firstInSection
                required property string label
                required property string kind
                required property string icon
                required property string displayValue
                required property string dot
                required property bool valueIsRed
                required property string linkUrl

                width: ListView.view.width
                implicitHeight: (firstInSection ? title.implicitHeight + 18 : 0) + body.height
                Accessible.role: Accessible.ListItem
                Accessible.name: label + " " + displayValue
                Accessible.onPressAction: vm.open(entry.index)

                Component.onCompleted: if (firstInSection) vm.checkSite(siteId)

                Text {
                    id: title
                    objectName: "monitorSection"
                    visible: entry.firstInSection
                    x: 14
                    y: 14
                    width: parent.width - 26
                    text: entry.siteName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Rectangle {
                    id: body
                    y: entry.firstInSection ? title.implicitHeight + 18 : 0
                    width: parent.width
                    height: row.implicitHeight + 16
                    color: "transparent"
                    border.width: list.activeFocus && entry.ListView.isCurrentItem ? 1 : 0
                    border.color: Theme.accentColor
                    // A link row is a Tab stop of its own: Return or Space opens it.
                    activeFocusOnTab: entry.linkUrl !== ""
                    Keys.onReturnPressed: vm.open(entry.index)
                    Keys.onEnterPressed: vm.open(entry.index)
                    Keys.onSpacePressed: vm.open(entry.index)
                    FocusRing {
                        gap: -3
                        shown: body.activeFocus
                    }
                    MonitorRow {
                        id: row
                        objectName: "monitorRow"
                        x: 14
                        width: parent.width - 26
                        anchors.verticalCenter: parent.verticalCenter
                        label: entry.label
                        kind: entry.kind
                        icon: entry.icon
                        displayValue: entry.displayValue
                        dot: entry.dot
                        valueIsRed: entry.valueIsRed
                        linkUrl: entry.linkUrl
                    }
                    TapHandler {
                        enabled: entry.linkUrl !== ""
                        onTapped: vm.open(entry.index)
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: entry.linkUrl !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
        }

        EmptyContent {
            objectName: "monitorEmpty"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: vm.siteCount === 0
            color: "transparent"
            title: qsTr("Nothing to monitor yet")
            symbol: "waveform.path.ecg"
            description: qsTr("Add a web server in Machines — its checks appear here. Each site can publish custom monitors (uptime, forms, SSL…) from its own /health.")
        }
    }
}
