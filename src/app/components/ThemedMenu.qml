import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A pop-up menu in the design's colours (no light menu in the dark design),
// as wide as its widest item, kept inside the window. Escape and a click
// outside close it (the template's policy, which a menu bar adjusts for its
// menus); Up and Down move the highlight, Return chooses.
T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 8
    padding: 4
    overlap: 1
    font: Theme.body
    // Menus are made with the window's colours and keep them: they follow the theme.
    palette.window: Theme.popupBackground
    palette.windowText: Theme.text
    palette.text: Theme.text
    palette.highlight: Theme.accentColor
    palette.highlightedText: "white"

    delegate: ThemedMenuItem {}

    // The list scrolls to the item the keyboard makes current.
    onCurrentIndexChanged: {
        const list = contentItem as ListView
        if (list && list.currentIndex !== currentIndex)
            list.currentIndex = currentIndex
    }

    contentItem: ListView {
        // The widest item sets the width (each item's own text and icon).
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < control.count; ++i) {
                const item = control.itemAt(i)
                if (item)
                    widest = Math.max(widest, item.implicitWidth)
            }
            return widest
        }
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        // Follows the menu's current item through onCurrentIndexChanged below,
        // not a binding: items a menu inserts or removes while it is made move
        // the list's own index, which would feed back into a binding.
        currentIndex: -1
    }

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 28
        radius: 8
        color: Theme.popupBackground
        border.width: 1
        border.color: Theme.divider
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.2) }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
