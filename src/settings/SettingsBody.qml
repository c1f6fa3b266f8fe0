pragma ComponentBehavior: Bound
import QtQuick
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
            ThemedSwitch {
                id: mute
                objectName: "muteAllSwitch"
                Layout.fillWidth: true
                text: Texts.l("Mute all notifications")
                Accessible.name: text
                checked: body.settings.muteAll
                onToggled: body.settings.setMuteAll(checked)
                font: Theme.callout
                trackName: "muteAllTrack"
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
        ThemedComboBox {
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
