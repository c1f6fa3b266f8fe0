import QtQuick
import Velloran.Components
import Velloran.SignIn
Rectangle {
    width: 360; height: 80
    color: Theme.panel
    property string owned: ""
    PairCodeField { objectName: "pair"; x: 10; y: 10; width: 300; text: parent.owned; onTextChanged: parent.owned = text }
}
