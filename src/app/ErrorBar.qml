import QtQuick
import QtQuick.Controls
import Velloran.Components

// The one presentation of the store's last error: a bar across the top of the
// content. Its close button clears the error; it never clears it by itself.
Rectangle {
    id: bar
    objectName: "errorBar"

    property bool shown: false

    height: 32
    visible: shown
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.95)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.divider
    }
    Icon {
        id: sign
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "exclamationmark.triangle.fill"
        size: 14
        color: Theme.red
    }
    Text {
        objectName: "errorText"
        anchors.left: sign.right
        anchors.leftMargin: 8
        anchors.right: close.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: Store.lastError ?? ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font: Theme.body
        color: Theme.text
    }
    AbstractButton {
        id: close
        objectName: "errorCloseButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        Accessible.name: Texts.l("Close")
        ThemedToolTip {
            visible: close.hovered
            text: Texts.l("Close")
        }
        contentItem: Icon {
            name: "xmark.circle.fill"
            size: 16
            color: Theme.secondaryText
        }
        onClicked: Store.lastError = undefined
        FocusRing {
            shown: close.visualFocus
        }
    }
}
