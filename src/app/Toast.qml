import QtQuick
import Velloran.Components

// The toast: a dark pill near the bottom of the window. It keeps its text
// while it fades out.
Item {
    id: toast
    objectName: "toast"

    property string text
    Component.onCompleted: text = Store.toast ?? ""
    Connections {
        target: Store
        function onToastChanged() {
            if (Store.toast !== undefined)
                toast.text = Store.toast
        }
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        width: label.implicitWidth + 32
        height: label.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.8)
        Text {
            id: label
            objectName: "toastText"
            anchors.centerIn: parent
            text: toast.text
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.subheadline.family
            font.pixelSize: Theme.subheadline.pixelSize
            font.weight: Font.Medium
        }
    }
}
