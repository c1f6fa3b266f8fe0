import QtQuick
import Velloran.Components
import Velloran.SignIn
Rectangle {
    width: 380; height: 300
    color: Theme.panel
    property LoginViewModel vm: LoginViewModel { store: Store; name: "Bea" }
    CodeStep { objectName: "codeStep"; vm: parent.vm; x: 20; y: 20; width: 340 }
}
