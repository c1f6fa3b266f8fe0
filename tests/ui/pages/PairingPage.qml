import QtQuick
import Velloran.Components
import Velloran.SignIn
Rectangle {
    id: page
    width: 380; height: 520
    color: Theme.panel
    property int closes: 0
    property int serverId: 0
    PairingQRView { objectName: "sheet"; anchors.centerIn: parent; serverId: page.serverId; onClosed: page.closes++ }
}
