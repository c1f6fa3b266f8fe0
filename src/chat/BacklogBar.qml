import QtQuick
import Velloran.Components
import Velloran.Chat

// Prompts waiting in the agent's queue; a tap shows the first of them.
Rectangle {
    id: bar

    required property ChatViewModel vm

    visible: vm.bars.backlogCount > 0
    implicitHeight: visible ? 30 : 0
    color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.1)

    Text {
        objectName: "backlogText"
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        text: bar.vm.bars.backlogCount === 1 ? Texts.l("1 message queued — runs next")
                                        : Texts.l("%@ messages queued — handled one by one, in order")
                                              .replace("%@", bar.vm.bars.backlogCount)
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.caption
        color: Theme.accentText
    }
    TapHandler {
        onTapped: bar.vm.scrollTarget = bar.vm.bars.firstBacklogId
    }
}
