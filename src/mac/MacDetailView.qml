import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Velloran.Components
import Velloran.Mac

// The panel of the user's Mac in the Machines detail column: its name and the
// link to it, the screen-control card that opens the mirrored screen, and the
// rescue agent card. It refreshes the host status every 8 s while shown.
FocusScope {
    id: root

    readonly property MacPanelModel panel: panelModel
    // The mirrored-screen window is open.
    property bool showLiveControl: false

    objectName: "macDetailView"

    MacPanelModel {
        id: panelModel
        store: Store
        active: root.visible
    }

    AppBackground { anchors.fill: parent }

    ThemedScrollView {
        id: scroll
        objectName: "macScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            x: 30
            y: 24
            width: Math.min(640, scroll.availableWidth - 60)
            spacing: 16

            // The title and its symbol beside it; a long name is cut short, not the symbol.
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Text {
                    objectName: "macTitle"
                    Layout.maximumWidth: column.width - macSymbol.width - 10
                    text: panelModel.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.largeTitle.family
                    font.pixelSize: Theme.largeTitle.pixelSize
                    font.weight: Font.Bold
                    color: Theme.text
                }
                Icon {
                    id: macSymbol
                    objectName: "macTitleSymbol"
                    name: "desktopcomputer"
                    size: 22
                    color: Theme.accentColor
                }
                Item { Layout.fillWidth: true }
            }
            RowLayout {
                spacing: 9
                StatusDot {
                    objectName: "linkDot"
                    color: Theme.macLinkColor(panelModel.linkStatus)
                }
                Text {
                    objectName: "linkLabel"
                    text: panelModel.linkLabel
                    textFormat: Text.PlainText
                    font.family: Theme.subheadline.family
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.divider
                opacity: 0.4
            }

            Rectangle {
                objectName: "controlCard"
                Layout.fillWidth: true
                implicitHeight: card.implicitHeight + 32
                radius: 16
                color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)

                ColumnLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12

                    RowLayout {
                        spacing: 9
                        Item {
                            implicitWidth: 26
                            implicitHeight: 24
                            Icon {
                                anchors.centerIn: parent
                                name: "cursorarrow.rays"
                                size: 22
                                color: Theme.accentColor
                            }
                        }
                        Text {
                            text: Texts.l("Screen control")
                            textFormat: Text.PlainText
                            font.family: Theme.title3.family
                            font.pixelSize: Theme.title3.pixelSize
                            font.weight: Font.Bold
                            color: Theme.text
                        }
                    }
                    RowLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Rectangle {
                            objectName: "helperDot"
                            implicitWidth: 9
                            implicitHeight: 9
                            radius: 4.5
                            color: panelModel.helperOnline ? Theme.green : Theme.orange
                        }
                        Text {
                            objectName: "helperStatus"
                            text: panelModel.helperText
                            textFormat: Text.PlainText
                            font.family: Theme.subheadline.family
                            font.pixelSize: Theme.subheadline.pixelSize
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Item { Layout.fillWidth: true }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Texts.l("Screenshot this Mac and click/type exactly where you point — tap the 📸 button in a Code conversation, open the screenshot full-screen, tap 🎯 Contrôle, then tap the spot (one action, or a 3-second-spaced sequence). Works on Chrome, native apps and system dialogs, from your phone.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                    ThemedButton {
                        id: liveButton
                        // Its own disabled look: a paler fill and faded content.
                        opacity: 1
                        objectName: "liveControlButton"
                        Layout.fillWidth: true
                        enabled: panelModel.helperOnline
                        focus: true
                        Accessible.name: label.text
                        Keys.onReturnPressed: clicked()
                        onClicked: root.showLiveControl = true
                        readonly property color fill: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b,
                                                              panelModel.helperOnline ? 0.16 : 0.07)
                        background: Rectangle {
                            objectName: "liveControlFill"
                            radius: 11
                            color: liveButton.fill
                        }
                        contentItem: RowLayout { // qmllint disable
                            spacing: 7
                            opacity: liveButton.enabled ? 1 : 0.5
                            Icon {
                                Layout.leftMargin: 3
                                Layout.topMargin: 9
                                Layout.bottomMargin: 9
                                name: "play.display"
                                size: 18
                                color: Theme.accentColor
                            }
                            Text {
                                id: label
                                text: qsTr("Contrôle direct (live, en parallèle)")
                                textFormat: Text.PlainText
                                font.family: Theme.body.family
                                font.pixelSize: Theme.body.pixelSize
                                font.weight: Font.DemiBold
                                color: Theme.readableOn(Theme.accentColor, liveButton.fill, Theme.surfaces)
                            }
                            Item { Layout.fillWidth: true }
                            Icon {
                                Layout.rightMargin: 3
                                name: "chevron.right"
                                size: 12
                                color: Theme.secondaryText
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Texts.l("Mirror the screen in real time and tap to click / type — it works even while a Code conversation is mid-exploration, so you never interrupt Claude.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.caption2
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "helperWarning"
                        Layout.fillWidth: true
                        visible: !panelModel.helperOnline
                        text: Texts.l("The helper isn't answering. It auto-starts with each session; if it stays offline, ask Claude to run helpers/install-input-helper.sh.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.caption2
                        color: Theme.orangeText
                    }
                }
            }

            RescueCard {
                objectName: "rescueCard"
                Layout.fillWidth: true
            }
            Item { implicitHeight: 8 }
        }
    }

    Loader {
        objectName: "screenControlLoader"
        active: root.showLiveControl
        sourceComponent: ScreenControlWindow {
            transientParent: root.Window.window // qmllint disable unqualified
            onClosing: root.showLiveControl = false // qmllint disable unqualified
        }
    }
}
