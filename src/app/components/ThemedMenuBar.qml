pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// The window's menu bar in the design's colours: the control fill, each
// menu's title in the text colour, the open or highlighted one on the
// selection tint.
T.MenuBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    delegate: T.MenuBarItem {
        id: item
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        padding: 6
        leftPadding: 12
        rightPadding: 16
        font: Theme.body
        Accessible.name: text
        contentItem: Text {
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: Theme.text
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            color: item.down || item.highlighted ? Theme.selection : "transparent"
        }
    }

    contentItem: Row {
        spacing: control.spacing
        Repeater {
            model: control.contentModel
        }
    }

    background: Rectangle {
        objectName: "menuBarBackground"
        implicitHeight: 40
        color: Theme.controlFill
    }
}
