import QtQuick
import Velloran.Components

// The light of a watched site: green online, red offline, grey while loading.
StatusDot {
    property string status: "loading"

    color: status === "online" ? Theme.green : status === "offline" ? Theme.red : Theme.systemGray
}
