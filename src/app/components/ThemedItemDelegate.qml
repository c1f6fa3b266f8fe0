import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A clickable row of a list: the selection tint under the pointer and while
// pressed, the accent colour when `highlighted` (the keyboard's current row),
// and the focus ring while it has the keyboard focus. Screens give the row's
// content; `onAccent` tells it that the row stands on the accent colour.
T.ItemDelegate {
    id: control

    readonly property bool onAccent: control.highlighted

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    horizontalPadding: 12
    font: Theme.body
    hoverEnabled: true
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.role: Accessible.ListItem
    Accessible.onPressAction: control.clicked()

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.onAccent ? "white" : Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "rowBackground"
        implicitHeight: 28
        color: control.highlighted ? Theme.accentColor
             : control.down || control.hovered ? Theme.selection : "transparent"
        FocusRing {
            objectName: "focusRing"
            gap: -2
            shown: control.visualFocus
        }
    }
}
