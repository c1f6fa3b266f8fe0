pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The own address with live suggestions: typing in the focused field queries
// the completer, a picked suggestion is saved at once, Return and the check
// button save the draft.
ColumnLayout {
    id: address
    objectName: "addressField"
    spacing: 0

    required property ProfileEditor editor
    // The suggestion row Up and Down in the field make current (-1: none); Return
    // picks it, or saves the typed address when there is none.
    property int currentRow: -1
    readonly property int rowCount: address.editor.showSuggestions ? address.editor.shownSuggestions.length : 0
    onRowCountChanged: currentRow = -1

    // The editor drops the focus when it saves.
    Connections {
        target: address.editor
        function onFieldsStateChanged() {
            if (!address.editor.addressFocused && input.activeFocus)
                input.focus = false
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Icon {
            objectName: "addressSymbol"
            name: "mappin.and.ellipse"
            size: 16
            color: Theme.accentColor
        }
        ThemedTextField {
            id: input
            objectName: "addressInput"
            Layout.fillWidth: true
            text: address.editor.addressDraft
            onTextEdited: {
                address.currentRow = -1
                address.editor.addressDraft = text
            }
            onActiveFocusChanged: address.editor.addressFocused = activeFocus
            onAccepted: address.currentRow >= 0 ? address.editor.pickSuggestion(address.currentRow)
                                                 : address.editor.saveAddress()
            Keys.onDownPressed: event => {
                event.accepted = address.rowCount > 0
                if (event.accepted)
                    address.currentRow = Math.min(address.currentRow + 1, address.rowCount - 1)
            }
            Keys.onUpPressed: event => {
                event.accepted = address.currentRow >= 0
                if (event.accepted)
                    address.currentRow = address.currentRow - 1
            }
            placeholderText: qsTr("Your address (shown on the map)")
            placeholderTextColor: Theme.secondaryText
            Accessible.name: qsTr("Your address (shown on the map)")
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            font: Theme.body
            color: Theme.text
            padding: 0
            framed: false
        }
        ClearButton {
            objectName: "addressClear"
            value: address.editor.addressDraft
            onCleared: address.editor.addressDraft = ""
        }
        ThemedButton {
            id: check
            objectName: "addressSaveButton"
            kind: ThemedButton.Link
            padding: 0
            focusPolicy: Qt.NoFocus
            enabled: address.editor.addressSaveEnabled
            Accessible.name: "Save address"
            onClicked: address.editor.saveAddress()
            contentItem: Icon {
                name: "uim-check-circle"
                size: 20
                color: Theme.accentColor
                opacity: check.enabled ? 1 : 0.4
            }
        }
    }

    ColumnLayout {
        objectName: "suggestionList"
        Layout.fillWidth: true
        spacing: 0
        visible: address.editor.showSuggestions
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }
        Repeater {
            model: address.editor.shownSuggestions
            delegate: ColumnLayout {
                id: suggestion
                required property int index
                required property var modelData
                Layout.fillWidth: true
                spacing: 0
                Rectangle {
                    objectName: "suggestionDivider"
                    Layout.fillWidth: true
                    implicitHeight: 1
                    visible: suggestion.index > 0
                    color: Theme.divider
                }
                ThemedItemDelegate {
                    id: pick
                    objectName: "suggestionRow"
                    Layout.fillWidth: true
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 7
                    bottomPadding: 7
                    // The field keeps the focus (the list goes with it); Up and Down in
                    // the field mark the current row.
                    focusPolicy: Qt.NoFocus
                    highlighted: address.currentRow === suggestion.index
                    Accessible.name: suggestion.modelData.title
                    onClicked: address.editor.pickSuggestion(suggestion.index)
                    contentItem: Column {
                        spacing: 1
                        Text {
                            objectName: "suggestionTitle"
                            width: parent.width
                            text: suggestion.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.callout
                            color: pick.onAccent ? "white" : Theme.text
                        }
                        Text {
                            objectName: "suggestionSubtitle"
                            width: parent.width
                            visible: text !== ""
                            text: suggestion.modelData.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.caption
                            color: pick.onAccent ? Qt.rgba(1, 1, 1, 0.8) : Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
