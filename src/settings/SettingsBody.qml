pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Settings

// The settings list of the Profile tab: the Notifications, Language, Theme and
// Permissions cards and the build footer, 18 apart. It does not scroll by
// itself: the tab scrolls it with the profile editor.
ColumnLayout {
    id: body
    spacing: 18

    readonly property SettingsModel settings: SettingsModel { store: Store }

    SettingsSection {
        objectName: "notificationsCard"
        Layout.fillWidth: true
        symbol: "bell.badge"
        title: Texts.l("Notifications")
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Switch {
                id: mute
                objectName: "muteAllSwitch"
                Layout.fillWidth: true
                text: Texts.l("Mute all notifications")
                Accessible.name: text
                checked: body.settings.muteAll
                onToggled: body.settings.setMuteAll(checked)
                padding: 0
                indicator: Rectangle {
                    objectName: "muteAllTrack"
                    x: mute.width - width
                    y: (mute.height - height) / 2
                    implicitWidth: 38
                    implicitHeight: 22
                    radius: 11
                    color: mute.checked ? Theme.accentColor : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.2)
                    border.width: mute.visualFocus ? 2 : 0
                    border.color: Theme.text
                    Rectangle {
                        x: mute.checked ? parent.width - width - 2 : 2
                        y: 2
                        width: 18
                        height: 18
                        radius: 9
                        color: "white"
                    }
                }
                contentItem: Text {
                    rightPadding: mute.indicator.width + 8
                    text: mute.text
                    textFormat: Text.PlainText
                    font: Theme.callout
                    color: Theme.text
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Text {
                Layout.fillWidth: true
                text: Texts.l("Applies to this device only.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }

    SettingsSection {
        objectName: "languageCard"
        Layout.fillWidth: true
        symbol: "globe"
        title: Texts.l("Language")
        ComboBox {
            id: language
            objectName: "languagePicker"
            Layout.fillWidth: true
            Accessible.name: qsTr("Language")
            model: body.settings.languages
            textRole: "label"
            valueRole: "raw"
            Component.onCompleted: currentIndex = indexOfValue(Store.language)
            onActivated: Store.language = currentValue
            font: Theme.callout
        }
    }

    SettingsSection {
        objectName: "themeCard"
        Layout.fillWidth: true
        symbol: "circle.lefthalf.filled"
        title: Texts.l("Theme")
        SegmentedPicker {
            objectName: "designPicker"
            Layout.fillWidth: true
            title: qsTr("Theme")
            options: ["Classic", "Light", "Grey"]
            current: Store.design
            onActivated: value => Store.design = value
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: Texts.l("Accent colour")
                textFormat: Text.PlainText
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                Layout.fillWidth: true
                text: Texts.l("Sets buttons, links and highlights across the app.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
        Row {
            Layout.topMargin: 4
            spacing: 14
            Repeater {
                model: body.settings.accents
                delegate: AccentSwatch {
                    required property var modelData
                    objectName: "swatch_" + modelData.raw
                    raw: modelData.raw
                    colour: modelData.colour
                    chosen: Store.accent === modelData.raw
                    onPicked: value => Store.accent = value
                }
            }
        }
    }

    SettingsSection {
        objectName: "updatesCard"
        Layout.fillWidth: true
        symbol: "arrow.down.app"
        title: Texts.l("App updates")
        MacUpdateSection {
            Layout.fillWidth: true
        }
    }

    SettingsSection {
        objectName: "permissionsCard"
        Layout.fillWidth: true
        symbol: "lock.shield"
        title: Texts.l("Permissions")
        PermissionsContent {
            Layout.fillWidth: true
        }
    }

    TextEdit {
        id: footer
        objectName: "buildFooter"
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: body.settings.buildFooter
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignHCenter
        font: Theme.caption2
        color: Theme.secondaryText
        selectionColor: Theme.selection
    }
}
