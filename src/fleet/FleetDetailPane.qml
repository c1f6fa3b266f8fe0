import QtQuick
import Velloran.Components
import Velloran.Fleet
import Velloran.Mac

// The detail column of the Machines section: the selected site's detail (made
// anew when the site changes), the Mac's panel, or "Select a machine".
Item {
    id: pane
    objectName: "fleetDetailPane"

    FleetPaneModel {
        id: choice
        store: Store
    }

    EmptyContent {
        objectName: "fleetPlaceholder"
        anchors.fill: parent
        visible: choice.mode === "none"
        title: qsTr("Select a machine")
        symbol: "server.rack"
        description: qsTr("Pick a web server or a Mac to see its status.")
    }

    // The selected site; the loader is emptied first so a new site gets a new view.
    Loader {
        id: siteLoader
        objectName: "siteDetailLoader"
        anchors.fill: parent
        active: choice.mode === "site"
        function build() {
            if (active && item && (item as FleetDetailView).siteId === choice.siteId)
                return
            source = ""
            if (active)
                setSource("qrc:/Velloran/Fleet/FleetDetailView.qml", { siteId: choice.siteId })
        }
        onActiveChanged: build()
        Component.onCompleted: build()
        Connections {
            target: choice
            function onChanged() {
                if (choice.mode === "site")
                    siteLoader.build()
            }
        }
    }

    // The Mac's panel, made while the Mac is selected; its refresh loop ends
    // with it.
    Loader {
        objectName: "macDetailLoader"
        anchors.fill: parent
        active: choice.mode === "mac"
        sourceComponent: MacDetailView {}
    }
}
