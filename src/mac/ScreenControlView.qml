pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Mac

// The mirrored screen of the Mac: the latest screenshot, refreshed every 1.2 s
// while live; a tap clicks there, the field types, the buttons press keys and
// scroll. The live loop starts when the view is made and goes with it.
Rectangle {
    id: root

    readonly property ScreenControlController controller: ctl

    signal closeRequested()

    color: "black"
    focus: true
    Keys.onEscapePressed: closeRequested()

    ScreenControlController {
        id: ctl
        store: Store
    }
    Component.onCompleted: ctl.start()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "screenHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 10
            Rectangle {
                objectName: "screenHelperDot"
                implicitWidth: 9
                implicitHeight: 9
                radius: 4.5
                color: Store.claudeInputHelperOnline ? Theme.green : Theme.orange
            }
            Text {
                text: qsTr("Contrôle direct")
                textFormat: Text.PlainText
                font: Theme.headline
                color: "white"
            }
            ThemedBusyIndicator {
                objectName: "sendingSpinner"
                implicitWidth: 18
                implicitHeight: 18
                visible: ctl.sending
                running: ctl.sending
                color: "white"
            }
            Item { Layout.fillWidth: true }
            HeaderButton {
                objectName: "liveButton"
                iconName: ctl.live ? "pause.circle" : "play.circle"
                Accessible.name: ctl.live ? Texts.l("Pause") : Texts.l("Play")
                onClicked: ctl.live = !ctl.live
            }
            HeaderButton {
                objectName: "refreshButton"
                iconName: "arrow.clockwise"
                Accessible.name: Texts.l("Refresh")
                onClicked: ctl.refreshNow()
            }
            ThemedButton {
                id: closeButton
                objectName: "closeButton"
                kind: ThemedButton.Link
                labelColor: "white"
                text: qsTr("Fermer")
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                onClicked: root.closeRequested()
            }
        }

        Item {
            id: screenArea
            objectName: "screenArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            readonly property rect picture: ctl.fittedRect(width, height, ctl.aspect)

            FrameView {
                objectName: "frameView"
                controller: ctl
                visible: ctl.hasFrame
                x: screenArea.picture.x
                y: screenArea.picture.y
                width: screenArea.picture.width
                height: screenArea.picture.height
            }
            Icon {
                id: crosshair
                objectName: "crosshair"
                readonly property point at: ctl.hasAim ? ctl.aimPoint(screenArea.picture) : Qt.point(0, 0)
                visible: ctl.hasFrame && ctl.hasAim
                name: "scope"
                size: 22
                color: "cyan"
                x: at.x - width / 2
                y: at.y - height / 2
            }
            ColumnLayout {
                objectName: "placeholder"
                anchors.centerIn: parent
                visible: !ctl.hasFrame
                spacing: 10
                ThemedBusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 28
                    implicitHeight: 28
                    running: parent.visible
                    color: "white"
                }
                Text {
                    objectName: "placeholderText"
                    Layout.alignment: Qt.AlignHCenter
                    text: Store.claudeInputHelperOnline ? qsTr("En attente d'une image de l'écran…")
                                                        : qsTr("Le helper d'écran est hors ligne.")
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
            }
            TapHandler {
                onTapped: (eventPoint) => ctl.tap(eventPoint.position.x, eventPoint.position.y,
                                                  screenArea.width, screenArea.height)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 12
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ThemedTextField {
                    id: typeField
                    objectName: "typeField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Texte à taper…")
                    text: ctl.typeText
                    onTextEdited: ctl.typeText = text
                    onAccepted: ctl.sendType()
                    Accessible.name: placeholderText
                    color: "white"
                    placeholderTextColor: Qt.rgba(1, 1, 1, 0.45)
                    // On the dark overlay in both designs.
                    fillColor: Qt.rgba(1, 1, 1, 0.1)
                    borderColor: Qt.rgba(1, 1, 1, typeField.hovered ? 0.45 : 0.3)
                }
                HeaderButton {
                    objectName: "sendTextButton"
                    iconName: "paperplane.fill"
                    bordered: true
                    prominent: true
                    enabled: ctl.typeText !== ""
                    Accessible.name: Texts.l("Send")
                    onClicked: ctl.sendType()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                KeyButton { objectName: "keyReturn"; label: Texts.l("⏎"); onClicked: ctl.sendKey("return") }
                KeyButton { objectName: "keyEscape"; label: "esc"; onClicked: ctl.sendKey("escape") }
                KeyButton { objectName: "keyDelete"; label: "⌫"; onClicked: ctl.sendKey("delete") }
                KeyButton { objectName: "keyTab"; label: "⇥"; onClicked: ctl.sendKey("tab") }
                Item { Layout.fillWidth: true }
                HeaderButton {
                    objectName: "scrollUpButton"
                    iconName: "arrow.up"
                    bordered: true
                    Accessible.name: Texts.l("Scroll up")
                    onClicked: ctl.scroll(4)
                }
                HeaderButton {
                    objectName: "scrollDownButton"
                    iconName: "arrow.down"
                    bordered: true
                    Accessible.name: Texts.l("Scroll down")
                    onClicked: ctl.scroll(-4)
                }
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Touchez l'écran pour cliquer • le viseur cible la prochaine frappe • tout se fait en parallèle de Claude.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption2
                color: Qt.rgba(1, 1, 1, 0.55)
            }
        }
    }

    component HeaderButton: ThemedButton {
        id: hb
        opacity: 1
        property string iconName
        property bool bordered: false
        property bool prominent: false
        implicitWidth: 34
        implicitHeight: 30
        Keys.onReturnPressed: clicked()
        background: Rectangle {
            radius: 6
            color: hb.prominent ? Theme.accentColor : Qt.rgba(1, 1, 1, hb.bordered ? 0.15 : 0)
            opacity: hb.enabled ? 1 : 0.4
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: hb.iconName
                size: 20
                color: "white"
            }
        }
    }
    component KeyButton: ThemedButton {
        id: kb
        property string label
        implicitHeight: 30
        implicitWidth: Math.max(40, keyText.implicitWidth + 20)
        Accessible.name: label
        Keys.onReturnPressed: clicked()
        background: Rectangle {
            radius: 6
            color: Qt.rgba(1, 1, 1, kb.down ? 0.25 : 0.15)
        }
        contentItem: Text { // qmllint disable
            id: keyText
            text: kb.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font: Theme.body
            color: "white"
        }
    }
}
