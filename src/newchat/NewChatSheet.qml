import QtQuick
import Velloran.Components

// The new-conversation sheet: add a conversation by its invite code. Every
// exit closes it (`finished`).
FocusScope {
    id: root

    signal finished()

    implicitWidth: 420
    implicitHeight: join.implicitHeight

    AppBackground { anchors.fill: parent }

    JoinByCodeView {
        id: join
        anchors.fill: parent
        focus: true
        adding: true
        onDone: root.finished()
    }
}
