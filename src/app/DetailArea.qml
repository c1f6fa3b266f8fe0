import QtQuick
import Velloran.Components
import Velloran.App
import Velloran.Chat
import Velloran.Fleet
import Velloran.Profile

// The right-hand side of the main window: the Machines pane, the Monitor
// placeholder, the selected conversation or "Select a conversation". The
// conversation screen is built anew only when the selected id changes.
Item {
    id: detail
    objectName: "detailArea"

    required property RootViewModel vm

    Loader {
        anchors.fill: parent
        active: detail.vm.detailMode === "fleet"
        sourceComponent: FleetDetailPane {}
    }
    Loader {
        anchors.fill: parent
        active: detail.vm.detailMode === "monitor"
        sourceComponent: EmptyContent {
            objectName: "monitorPlaceholder"
            title: qsTr("Monitor")
            symbol: "waveform.path.ecg"
            description: qsTr("Every site's checks are listed on the left.")
        }
    }
    // The work screen: too wide for the left column with its tasks pane.
    Loader {
        anchors.fill: parent
        active: detail.vm.detailMode === "work"
        sourceComponent: WorkModule {}
    }
    // The conversation screen, made anew for each selected conversation with its id
    // given as it is made.
    Loader {
        id: chatLoader
        objectName: "chatLoader"
        anchors.fill: parent
        active: detail.vm.detailMode === "chat"
        function build() {
            source = ""
            if (active)
                setSource("qrc:/Velloran/Chat/ChatView.qml", { chatId: detail.vm.detailChatId })
        }
        onActiveChanged: build()
        Component.onCompleted: build()
    }
    Binding {
        target: chatLoader.item
        property: "title"
        value: detail.vm.detailChatTitle
        when: chatLoader.item !== null
    }
    Connections {
        target: detail.vm
        function onDetailChatIdChanged() {
            if (detail.vm.detailChatId !== undefined)
                chatLoader.build()
        }
    }
    // Once a new screen has been on show for a few seconds, the window lets go of the
    // graphics it keeps cached: the render pipelines, vertex buffers and unused pictures
    // the screens before it left behind. Without this a long session keeps growing by
    // every screen it has shown. Waiting for the switch to settle spares a user who
    // steps through conversations the cost of rebuilding them at every step.
    Timer {
        id: cacheRelease
        objectName: "graphicsCacheRelease"
        interval: 3000
        onTriggered: {
            if (detail.Window.window)
                detail.Window.window.releaseResources()
        }
    }
    Connections {
        target: detail.vm
        function onDetailModeChanged() { cacheRelease.restart() }
        function onDetailChatIdChanged() { cacheRelease.restart() }
    }
    // The conversation screen built once, unseen, over a stand-in conversation while
    // the window is idle, so the first opening is as quick as a later one.
    Item {
        id: warmHost
        objectName: "chatWarmHost"
        ChatWarmUp {
            id: warmUp
            objectName: "chatWarmUp"
            host: warmHost
        }
        Component.onCompleted: warmUp.start()
    }
    Loader {
        anchors.fill: parent
        active: detail.vm.detailMode === "empty"
        sourceComponent: EmptyContent {
            objectName: "selectPlaceholder"
            title: qsTr("Select a conversation")
            symbol: "message.fill"
            description: qsTr("Pick a conversation or start a new one.")
        }
    }
}
