import QtQuick
import Velloran.Components

// The right-hand pane of the Machines section.
EmptyContent {
    objectName: "fleetDetailPane"
    symbol: "server.rack"
}
