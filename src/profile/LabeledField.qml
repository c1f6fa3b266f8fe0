import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// One labelled, multi-line field of the profile details: the symbol, the label
// over a field of one to four lines, and the clear button. It edits the
// editor's draft named by `draft`.
Rectangle {
    id: field

    required property ProfileEditor editor
    // The editor's draft property it edits, e.g. "competenceDraft".
    required property string draft
    required property string label
    required property string symbol
    required property string placeholder

    readonly property string value: field.editor[field.draft]

    implicitHeight: row.implicitHeight + 18
    radius: 12
    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.10)

    RowLayout {
        id: row
        x: 12
        y: 9
        width: field.width - 24
        spacing: 8
        Item {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            implicitWidth: 20
            implicitHeight: 16
            Icon {
                objectName: "fieldSymbol"
                anchors.centerIn: parent
                name: field.symbol
                size: 16
                color: Theme.accentColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "fieldLabel"
                text: field.label
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
            // One to four lines, growing with the text.
            ThemedTextArea {
                id: area
                objectName: "fieldArea"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(area.lineCount, 1), 4) * metrics.lineSpacing
                clip: true
                text: field.value
                onTextChanged: if (text !== field.value) field.editor[field.draft] = text
                placeholderText: field.placeholder
                placeholderTextColor: Theme.secondaryText
                Accessible.name: field.label
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font: Theme.body
                color: Theme.text
                padding: 0
                framed: false
            }
        }
        ClearButton {
            objectName: "fieldClear"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            value: field.value
            onCleared: field.editor[field.draft] = ""
        }
    }
    FontMetrics {
        id: metrics
        font: Theme.body
    }
}
