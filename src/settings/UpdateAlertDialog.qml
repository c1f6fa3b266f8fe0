pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.Settings

// The update check's alerts, one at a time in the order asked. The window
// sets `blocked` while one of its own alerts is open; this one waits behind it.
Dialog {
    id: dialog
    objectName: "updateAlertDialog"

    property bool blocked: false
    readonly property bool wanted: QmlAlertPresenter.pending && !blocked

    // Set when a button answered the alert shown, so the close that follows is
    // not taken for a dismissal of the next alert, which may already be waiting.
    property bool answeredByButton: false

    function answer(index: int) {
        answeredByButton = true
        QmlAlertPresenter.answer(index)
    }
    // The first button is the default one: it takes the focus, so Return presses it.
    function focusDefault() {
        const first = buttons.itemAt(0)
        if (first)
            first.forceActiveFocus()
    }

    anchors.centerIn: Overlay.overlay
    width: Math.min(420, Overlay.overlay ? Overlay.overlay.width - 40 : 420)
    modal: true
    closePolicy: Popup.CloseOnEscape
    focus: true
    onWantedChanged: wanted ? open() : close()
    onOpened: {
        answeredByButton = false
        focusDefault()
    }
    Component.onCompleted: {
        Theme.applyPalette(dialog)
        if (wanted)
            open()
    }
    // Closed while still wanted: dismissed with Escape, which answers -1. A
    // close because the alert was answered or another alert took precedence is none.
    onClosed: {
        if (wanted && !answeredByButton)
            QmlAlertPresenter.answer(-1)
        answeredByButton = false
        if (wanted)
            open()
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
                text: QmlAlertPresenter.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.headline
                color: Theme.text
            }
            Text {
                objectName: "updateAlertInformative"
                width: parent.width
                visible: text !== ""
                text: QmlAlertPresenter.informative
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.callout
                color: Theme.secondaryText
            }
        }
    }

    footer: DialogButtonBox {
        Repeater {
            id: buttons
            model: QmlAlertPresenter.buttons
            delegate: Button {
                required property int index
                required property string modelData
                objectName: "updateAlertButton" + index
                text: modelData
                highlighted: index === 0
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole // qmllint disable
                Keys.onReturnPressed: dialog.answer(index)
                Keys.onEnterPressed: dialog.answer(index)
                onClicked: dialog.answer(index)
            }
        }
    }
}
