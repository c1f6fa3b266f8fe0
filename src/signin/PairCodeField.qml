import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A field for a pairing code with the QR button beside it. The text reaches
// `text` exactly as typed or read.
RowLayout {
    id: root

    property string text
    property string placeholder: "Pairing code (or scan)"

    spacing: 6

    ThemedTextField {
        objectName: "pairCodeInput"
        Layout.fillWidth: true
        // Shown word for word, in every language.
        placeholderText: root.placeholder
        text: root.text
        font: Theme.body
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onTextEdited: root.text = text
        color: Theme.text
        placeholderTextColor: Theme.secondaryText
    }
    QRCodeInputButton {
        onCodeRead: (text) => { root.text = text }
    }
}
