import QtQuick
import Velloran.Components

// The Machines screen of the left column.
EmptyContent {
    title: "Machines"
    symbol: "server.rack"
}
