import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Settings

// The settings pieces that the settings list does not place: one category
// row per category and the transcription-key field.
Rectangle {
    id: page
    width: 460
    height: 320
    color: Theme.appBackground

    readonly property SettingsModel settings: SettingsModel { store: Store }

    ColumnLayout {
        x: 18
        y: 18
        width: page.width - 36
        spacing: 12
        Repeater {
            model: ["directMessages", "groupMessages", "mentions"]
            delegate: NotifCategoryRow {
                required property string modelData
                objectName: "row_" + modelData
                Layout.fillWidth: true
                settings: page.settings
                category: modelData
                label: modelData
            }
        }
        ApiKeyField {
            objectName: "keyUnset"
            Layout.fillWidth: true
            label: "OpenAI"
            placeholder: "sk-…"
            checkSymbol: page.settings.checkSymbol
        }
        ApiKeyField {
            objectName: "keySet"
            Layout.fillWidth: true
            label: "OpenAI"
            isSet: true
            placeholder: "sk-…"
            checkSymbol: page.settings.checkSymbol
        }
    }
}
