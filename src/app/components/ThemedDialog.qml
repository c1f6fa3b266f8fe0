import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A modal dialog in the design's colours: its title, its content and a row of
// buttons as its footer (DialogButtons). Return presses `defaultButton` while
// it can be pressed (a multi-line editor keeps Return for itself); Escape
// closes the dialog, the topmost one only.
T.Dialog {
    id: control

    // The button Return presses: the accent one, when the dialog has one.
    property Item defaultButton: null

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 20
    topPadding: title !== "" ? 8 : 20
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    font: Theme.body

    SheetKeys {
        target: control
        defaultButton: control.defaultButton
    }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    header: Text {
        visible: control.title !== ""
        topPadding: 18
        leftPadding: 20
        rightPadding: 20
        text: control.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.headline
        color: Theme.text
    }

    T.Overlay.modal: Rectangle { color: Theme.dimLayer }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
