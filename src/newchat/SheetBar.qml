import QtQuick
import Velloran.Components

// The title bar of a step of the new-conversation sheet: a leading button
// ("Cancel" or back), the title, and an optional confirming button.
Item {
    id: root

    property string title
    property string leadingText
    property string leadingSymbol
    property string leadingName
    property string trailingText
    property string trailingName
    property bool trailingEnabled: true
    signal leadingClicked()
    signal trailingClicked()

    implicitHeight: 48

    Text {
        anchors.centerIn: parent
        width: parent.width - 2 * Math.max(leading.width, trailing.visible ? trailing.width : 0) - 32
        horizontalAlignment: Text.AlignHCenter
        text: root.title
        textFormat: Text.PlainText
        font: Theme.headline
        color: Theme.text
        elide: Text.ElideRight
    }
    ThemedButton {
        id: leading
        objectName: root.leadingName
        kind: ThemedButton.Link
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: root.leadingText !== "" || root.leadingSymbol !== ""
        text: root.leadingText
        symbol: root.leadingSymbol
        font: Theme.body
        Accessible.name: root.leadingText !== "" ? root.leadingText : qsTr("Back")
        onClicked: root.leadingClicked()
    }
    ThemedButton {
        id: trailing
        objectName: root.trailingName
        kind: ThemedButton.Link
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: root.trailingText !== ""
        enabled: root.trailingEnabled
        text: root.trailingText
        font.family: Theme.headline.family
        font.pixelSize: Theme.headline.pixelSize
        font.weight: Theme.headlineWeight
        Accessible.name: root.trailingText
        onClicked: root.trailingClicked()
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.divider
    }
}
