import QtQuick
import Velloran.Components

// A row that acts as a button: a tap, or Space or Return while it has the
// keyboard focus, emits `activated`. Tab reaches it, and a focus ring shows
// around it while it has the focus.
Item {
    id: row

    signal activated()

    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (row.enabled) row.activated()
    Keys.onSpacePressed: row.activated()
    Keys.onReturnPressed: row.activated()
    Keys.onEnterPressed: row.activated()

    FocusRing {
        objectName: "focusRing"
        gap: 3
        shown: row.activeFocus
    }
    TapHandler {
        onTapped: row.activated()
    }
}
