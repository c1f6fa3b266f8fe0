pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.Settings

// The update check's alerts, one at a time in the order asked. The window
// sets `blocked` while one of its own alerts is open; this one waits behind it.
ThemedDialog {
    id: dialog
    objectName: "updateAlertDialog"

    property bool blocked: false
    readonly property bool wanted: QmlAlertPresenter.pending && !blocked

    // Set while the dialog closes because its alert was answered or taken
    // back, so that close is not read as the user's dismissal (Escape).
    property bool closingOnPurpose: false

    function answer(index: int) {
        QmlAlertPresenter.answer(index)
    }
    // The first button is the default one: it takes the focus, so Return presses it.
    function focusDefault() {
        const first = buttons.itemAt(0)
        if (first)
            first.forceActiveFocus()
    }
    // Opens or closes the dialog to match `wanted`, once per turn: an answer
    // that is followed at once by the next alert keeps the dialog open with the
    // new content instead of closing and reopening it in the same turn. A
    // transition under way finishes first; its end calls this again.
    function sync() {
        if (wanted) {
            if (!visible)
                open()
        } else if (opened) {
            closingOnPurpose = true
            close()
        }
    }

    anchors.centerIn: Overlay.overlay
    width: Math.min(420, Overlay.overlay ? Overlay.overlay.width - 40 : 420)
    modal: true
    closePolicy: Popup.CloseOnEscape
    focus: true
    // Return presses the first (default) button, wherever the focus is.
    defaultButton: buttons.count > 0 ? buttons.itemAt(0) : null
    onWantedChanged: syncLater.restart()
    onOpened: {
        focusDefault()
        syncLater.restart()
    }
    Component.onCompleted: {
        Theme.applyPalette(dialog)
        sync()
    }
    // A close the dialog did not ask for, while its alert is still wanted, is a
    // dismissal with Escape, which answers -1.
    onClosed: {
        if (closingOnPurpose)
            closingOnPurpose = false
        else if (wanted)
            QmlAlertPresenter.answer(-1)
        syncLater.restart()
    }
    Timer {
        id: syncLater
        interval: 0
        onTriggered: dialog.sync()
    }
    Connections {
        target: QmlAlertPresenter
        function onCurrentChanged() {
            if (dialog.opened)
                dialog.focusDefault()
        }
    }

    Row {
        spacing: 12
        width: dialog.availableWidth
        Icon {
            objectName: "updateAlertIcon"
            visible: QmlAlertPresenter.warning
            size: 32
            name: "exclamationmark.triangle.fill"
            color: Theme.orange
        }
        Column {
            spacing: 6
            width: parent.width - (QmlAlertPresenter.warning ? 44 : 0)
            Text {
                objectName: "updateAlertText"
                width: parent.width
                // Read out with the alert.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: QmlAlertPresenter.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.headline
                color: Theme.text
            }
            Text {
                objectName: "updateAlertInformative"
                width: parent.width
                // Read out with the alert.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                visible: text !== ""
                text: QmlAlertPresenter.informative
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.callout
                color: Theme.secondaryText
            }
        }
    }

    footer: DialogButtons {
        Repeater {
            id: buttons
            model: QmlAlertPresenter.buttons
            delegate: ThemedButton {
                required property int index
                required property string modelData
                objectName: "updateAlertButton" + index
                text: modelData
                // The first button is the default one: white on the accent colour.
                kind: index === 0 ? ThemedButton.Accent : ThemedButton.Plain
                onClicked: dialog.answer(index)
            }
        }
    }
}
