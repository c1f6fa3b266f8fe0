pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Chat

// A message's files as a stack of chips, 6 points apart; a file whose address
// does not resolve is left out without a gap.
Column {
    id: album

    // [{kind, url (resolved or empty), width, height, name}] in message order.
    required property var items
    property color foreground: Theme.text
    // The widest a chip may be in its bubble.
    property real chipRoom: 250

    spacing: 6

    Repeater {
        model: album.items
        FileChip {
            objectName: "albumFileChip"
            required property var modelData
            readonly property url resolved: modelData.url === undefined ? "" : modelData.url
            visible: MediaRules.hasAddress(resolved)
            url: resolved
            name: MediaRules.chipNameFor(modelData.name === undefined || modelData.name === null ? "" : modelData.name,
                                      resolved)
            foreground: album.foreground
            room: album.chipRoom
        }
    }
}
