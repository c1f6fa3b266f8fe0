import QtQuick
import Velloran.Components
import Velloran.App
import Velloran.Chat
import Velloran.Fleet
import Velloran.Usage
import Velloran.Profile

// The main window: the left column (the section's screen above the tab bar)
// beside the detail area. A website preview or docked settings take the left
// column away, sliding it out over 0.28 s.
Item {
    id: main
    objectName: "mainWindowContent"

    required property RootViewModel vm
    readonly property bool columnShown: Store.previewRequest === undefined && !Store.chatSettingsDocked
    // The section's screen shows an error of its own, so the shell's error bar stays hidden.
    readonly property bool sectionShowsOwnError: (sectionScreen.item as ProfileModule)?.showsOwnError ?? false
    Binding {
        target: main.vm
        property: "sectionShowsOwnError"
        value: main.sectionShowsOwnError
    }

    Item {
        id: column
        objectName: "leftColumn"
        width: 320
        height: parent.height
        x: main.columnShown ? 0 : -width
        opacity: main.columnShown ? 1 : 0
        visible: opacity > 0
        Behavior on x { NumberAnimation { duration: 280; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 280; easing.type: Easing.InOutQuad } }

        Loader {
            id: sectionScreen
            objectName: "sectionScreen"
            anchors.top: parent.top
            anchors.bottom: tabBar.top
            width: parent.width
            focus: true
            // Each section's screen is built afresh when it is chosen, and again
            // when the column comes back.
            active: main.columnShown
            sourceComponent: {
                switch (Store.section) {
                case "Fleet": return fleetScreen
                case "Monitor": return monitorScreen
                case "Usage": return usageScreen
                case "Profile": return profileScreen
                case "People": return peopleScreen
                case "Work": return workScreen
                default: return chatList
                }
            }
        }
        BottomTabBar {
            id: tabBar
            anchors.bottom: parent.bottom
            width: parent.width
            vm: main.vm
        }
    }
    Rectangle {
        id: divider
        x: column.x + column.width
        width: 1
        height: parent.height
        color: Theme.divider
        opacity: column.opacity
        visible: column.visible
    }
    DetailArea {
        x: main.columnShown ? 321 : 0
        width: main.width - x
        height: main.height
        vm: main.vm
        Behavior on x { NumberAnimation { duration: 280; easing.type: Easing.InOutQuad } }
    }

    Component {
        id: chatList
        ChatListView {
            selection: Store.selectedChatId
            onSelected: chatId => Store.selectedChatId = chatId
        }
    }
    Component { id: fleetScreen; FleetModule {} }
    Component { id: monitorScreen; MonitorModule {} }
    Component { id: usageScreen; UsageModule {} }
    Component { id: profileScreen; ProfileModule {} }
    Component { id: peopleScreen; PeopleModule {} }
    Component { id: workScreen; AppBackground {} }
}
