import QtQuick
import Velloran.Components
import Velloran.NewChat
Rectangle {
    id: page
    width: 420; height: 720
    color: Theme.panel
    property int doneCount: 0
    JoinByCodeView { objectName: "join"; anchors.fill: parent; adding: true; onDone: page.doneCount++ }
}
