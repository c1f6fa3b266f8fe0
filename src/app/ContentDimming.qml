import QtQuick
import Velloran.Components

// The dimming behind a modal popup of the window's content. It darkens and
// blocks `content` only: the menu bar above stays lit and takes its clicks, as
// a desktop menu bar does while a sheet is up, so one click opens the menu and
// the popup stays where it was.
Item {
    id: dimming

    required property Item content
    // The content's place in the window (the dimming covers the whole window).
    readonly property rect area: content
        ? content.mapToItem(null, 0, 0, content.width, content.height)
        : Qt.rect(0, 0, width, height)

    containmentMask: QtObject {
        function contains(point: point): bool {
            return point.x >= dimming.area.x && point.x < dimming.area.x + dimming.area.width
                && point.y >= dimming.area.y && point.y < dimming.area.y + dimming.area.height
        }
    }

    Rectangle {
        x: dimming.area.x
        y: dimming.area.y
        width: dimming.area.width
        height: dimming.area.height
        color: Theme.sheetDim
    }
}
