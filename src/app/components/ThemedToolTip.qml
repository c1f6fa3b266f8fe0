import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A tool tip above the item it is declared in: footnote text on the popup
// colour with a divider edge, in both designs.
T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 3

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 6
    padding: 5
    horizontalPadding: 8
    font: Theme.footnote

    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: Theme.text
    }

    background: Rectangle {
        objectName: "toolTipBackground"
        radius: 5
        color: Theme.popupBackground
        border.width: 1
        border.color: Theme.divider
    }
}
