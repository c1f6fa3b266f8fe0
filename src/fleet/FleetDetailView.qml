pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Fleet

// One watched site: thumbnail, title linking to the site, status header with
// the server button and the last check, then its health rows (or a hint, the
// failure, or a progress line) and the Git row. Made anew for each site.
AppBackground {
    id: root
    objectName: "fleetDetailView"

    required property string siteId
    readonly property FleetDetailModel detail: vm

    FleetDetailModel {
        id: vm
        store: Store
        siteId: root.siteId
    }

    Component.onCompleted: vm.check()

    component InfoRow: RowLayout {
        id: info
        property string icon
        property string label
        property string value
        property string link
        readonly property bool linked: link !== ""
        signal activated()
        spacing: 8
        Item {
            implicitWidth: 18
            implicitHeight: 14
            Icon {
                anchors.centerIn: parent
                name: info.icon
                size: 12
                color: Theme.accentColor
            }
        }
        Text {
            objectName: "infoLabel"
            text: info.label
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "infoValue"
            text: info.value
            textFormat: Text.PlainText
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.weight: Font.Medium
            color: info.linked ? Theme.accentText : Theme.text
        }
        Icon {
            visible: info.linked
            name: "arrow.up.right"
            size: 10
            color: Theme.accentColor
        }
        TapHandler {
            enabled: info.linked
            onTapped: info.activated()
        }
        HoverHandler {
            enabled: info.linked
            cursorShape: Qt.PointingHandCursor
        }
    }

    ThemedScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            x: 30
            y: 24
            width: Math.min(640, scroll.availableWidth) - 60
            spacing: 16

            // Thumbnail
            Rectangle {
                id: shot
                objectName: "thumbnail"
                visible: vm.thumbnailUrl !== ""
                Layout.preferredWidth: Math.min(340, column.width)
                Layout.preferredHeight: Math.round(Layout.preferredWidth / 1.6)
                radius: 12
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                clip: true
                // A screenshot service's picture comes over the network; one the
                // app renders itself comes from its own renderer.
                readonly property bool rendered: vm.thumbnailUrl.startsWith("sitethumb:")
                readonly property bool ready: shot.rendered ? local.ready : image.status === RemoteImage.Ready
                ThemedBusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: shot.visible && !shot.ready
                    visible: running
                }
                RemoteImage {
                    id: image
                    objectName: "thumbnailImage"
                    anchors.fill: parent
                    visible: !shot.rendered
                    cached: false
                    failurePanel: false
                    radius: shot.radius
                    source: shot.rendered ? "" : vm.thumbnailUrl
                    opacity: status === RemoteImage.Ready ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
                }
                SiteThumbnailView {
                    id: local
                    objectName: "renderedThumbnail"
                    anchors.fill: parent
                    visible: shot.rendered
                    radius: shot.radius
                    source: shot.rendered ? vm.thumbnailUrl : ""
                    opacity: local.ready ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 450; easing.type: Easing.InOutQuad } }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.1)
                }
                TapHandler {
                    enabled: vm.websiteUrl !== ""
                    onTapped: vm.openLink(vm.websiteUrl)
                }
            }

            // Title
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    objectName: "siteTitle"
                    Layout.maximumWidth: column.width - 30
                    text: vm.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.largeTitle.family
                    font.pixelSize: Theme.largeTitle.pixelSize
                    font.weight: Font.Bold
                    color: Theme.text
                }
                Icon {
                    objectName: "titleLinkIcon"
                    visible: vm.websiteUrl !== ""
                    name: "arrow.up.right"
                    size: 16
                    color: Theme.accentColor
                }
                TapHandler {
                    enabled: vm.websiteUrl !== ""
                    onTapped: vm.openLink(vm.websiteUrl)
                }
            }

            // Header
            ColumnLayout {
                spacing: 5
                RowLayout {
                    spacing: 9
                    FleetStatusDot {
                        objectName: "detailDot"
                        status: vm.status
                    }
                    Text {
                        objectName: "statusWord"
                        text: vm.headerWord
                        textFormat: Text.PlainText
                        font.family: Theme.subheadline.family
                        font.pixelSize: Theme.subheadline.pixelSize
                        font.weight: Font.DemiBold
                        color: vm.status === "online" ? Theme.greenText
                             : vm.status === "offline" ? Theme.redText : Theme.secondaryText
                    }
                }
                AbstractButton {
                    id: serverButton
                    objectName: "serverButton"
                    visible: vm.hasServer
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: vm.serverButtonText
                    onClicked: vm.copyServer()
                    contentItem: RowLayout {
                        spacing: 5
                        Icon {
                            name: vm.copied ? "checkmark.circle.fill" : "server.rack"
                            size: 11
                            color: vm.copied ? Theme.green : Theme.secondaryText
                        }
                        Text {
                            objectName: "serverButtonText"
                            text: vm.serverButtonText
                            textFormat: Text.PlainText
                            font: Theme.caption
                            color: vm.copied ? Theme.greenText : Theme.secondaryText
                        }
                    }
                    background: Rectangle {
                        color: "transparent"
                        border.width: serverButton.activeFocus ? 1 : 0
                        border.color: Theme.accentColor
                        radius: 4
                    }
                    FocusRing {
                        shown: serverButton.visualFocus
                    }
                }
                Text {
                    objectName: "verifiedText"
                    visible: text !== ""
                    text: vm.verifiedText
                    textFormat: Text.PlainText
                    font: Theme.caption2
                    color: Theme.secondaryText
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.divider
                opacity: 0.4
            }

            // Status section
            ColumnLayout {
                objectName: "healthRows"
                visible: vm.detailed
                Layout.fillWidth: true
                spacing: 7
                Repeater {
                    model: vm.rows
                    delegate: InfoRow {
                        required property var modelData
                        Layout.fillWidth: true
                        icon: modelData.icon
                        label: modelData.label
                        value: modelData.value
                        link: modelData.link
                        onActivated: vm.openLink(link)
                    }
                }
            }
            Text {
                objectName: "onlineHint"
                visible: vm.status === "online" && !vm.detailed
                text: qsTr("Online — add token for details")
                textFormat: Text.PlainText
                font: Theme.callout
                color: Theme.secondaryText
            }
            RowLayout {
                visible: vm.status === "offline"
                spacing: 6
                Icon {
                    name: "exclamationmark.triangle.fill"
                    size: 13
                    color: Theme.red
                }
                Text {
                    objectName: "offlineMessage"
                    Layout.fillWidth: true
                    text: vm.offlineMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.callout
                    color: Theme.redText
                }
            }
            RowLayout {
                visible: vm.status === "loading"
                spacing: 8
                ThemedBusyIndicator {
                    implicitWidth: 16
                    implicitHeight: 16
                    running: parent.visible
                }
                Text {
                    objectName: "checkingLine"
                    text: qsTr("Checking…")
                    textFormat: Text.PlainText
                    font: Theme.callout
                    color: Theme.secondaryText
                }
            }

            InfoRow {
                objectName: "gitRow"
                visible: vm.gitName !== ""
                Layout.fillWidth: true
                icon: "chevron.left.forwardslash.chevron.right"
                label: "Git"
                value: vm.gitName
                link: vm.gitLink
                onActivated: vm.openLink(link)
            }
            Item { implicitHeight: 24 }
        }
    }
}
