import QtQuick
import Velloran.Components

// A list column beside a map: list on the leading side, map on the trailing
// side, equal shares of the width beside a 1-pixel divider. (The stacked
// arrangement for narrow windows is never used.) Each content fills its half.
Item {
    id: root

    property alias list: listSlot.data
    property alias map: mapSlot.data

    readonly property real half: Math.max(0, (width - 1) / 2)

    Item {
        id: listSlot
        objectName: "splitList"
        x: 0
        width: root.half
        height: root.height
    }
    Rectangle {
        objectName: "splitDivider"
        x: root.half
        width: 1
        height: root.height
        color: Theme.divider
    }
    Item {
        id: mapSlot
        objectName: "splitMap"
        x: root.half + 1
        width: root.half
        height: root.height
        clip: true
    }
}
