import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Settings

// One notification category: its label, the level picker and the sound
// button (greyed and disabled while the category notifies at no level).
RowLayout {
    id: row

    required property SettingsModel settings
    required property string category
    property string label

    readonly property string level: settings.prefs[category] ? settings.prefs[category].level : "Banner"
    readonly property bool sound: settings.prefs[category] ? settings.prefs[category].sound : true
    readonly property bool soundEnabled: level !== "None"

    spacing: 8

    Text {
        Layout.fillWidth: true
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.subheadline
        color: Theme.text
    }
    SegmentedPicker {
        objectName: "levelPicker"
        Layout.preferredWidth: 180
        title: row.label
        options: ["None", "Badge", "Banner"]
        current: row.level
        onActivated: value => row.settings.setLevel(row.category, value)
    }
    ThemedButton {
        id: soundButton
        objectName: "soundButton"
        kind: ThemedButton.Link
        enabled: row.soundEnabled
        // Off shows as the grey slashed speaker, not as a faded button.
        opacity: 1
        padding: 2
        Accessible.name: row.label
        onClicked: row.settings.setSound(row.category, !row.sound)
        contentItem: Icon {
            objectName: "soundSymbol"
            name: row.sound ? "speaker.wave.2.fill" : "speaker.slash"
            size: 15
            color: row.soundEnabled && row.sound ? Theme.accentColor : Theme.secondaryText
        }
    }
}
