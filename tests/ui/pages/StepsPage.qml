import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.SignIn
Rectangle {
    width: 760; height: 560
    color: Theme.panel
    property LoginViewModel vm: LoginViewModel { objectName: "vm"; store: Store }
    RowLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 40
        NameStep { objectName: "nameStep"; vm: parent.parent.vm; Layout.preferredWidth: 320; Layout.alignment: Qt.AlignTop }
        CodeStep { objectName: "codeStep"; vm: parent.parent.vm; Layout.preferredWidth: 320; Layout.alignment: Qt.AlignTop }
    }
}
