import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A transcription service's key: the label with a green "set" mark when the
// server holds a key, and a masked field for a new one.
ColumnLayout {
    id: field

    property string label
    property bool isSet: false
    property string placeholder
    property alias text: input.text
    // The symbol before "set" (SettingsModel.checkSymbol).
    property string checkSymbol: "checkmark"

    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            text: field.label
            textFormat: Text.PlainText
            font.family: Theme.subheadline.family
            font.pixelSize: Theme.subheadline.pixelSize
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Icon {
            visible: field.isSet
            name: field.checkSymbol
            size: 10
            color: Theme.green
        }
        Text {
            objectName: "keySetMark"
            visible: field.isSet
            text: Texts.l("set")
            textFormat: Text.PlainText
            font: Theme.caption2
            color: Theme.greenText
        }
        Item { Layout.fillWidth: true }
    }
    ThemedTextField {
        id: input
        objectName: "keyInput"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        placeholderText: field.isSet ? "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022 \u2014 " + Texts.l("replace") : field.placeholder
        placeholderTextColor: Theme.secondaryText
        Accessible.name: field.label
        padding: 10
        font: Theme.callout
        color: Theme.text
        radius: 10
        borderColor: "transparent"
    }
}
