import QtQuick
import Velloran.Components

// A slim strip above the field: a symbol, a title over a one-line subtitle,
// and a cancel button. It shows what it is given and reports the cancel.
Item {
    id: banner

    property string icon
    property string title
    property string subtitle
    signal cancelled()

    implicitHeight: Math.max(texts.implicitHeight, 18) + 12

    Icon {
        id: symbol
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: banner.icon
        size: 14
        color: Theme.accentColor
    }
    Column {
        id: texts
        anchors.left: symbol.right
        anchors.leftMargin: 8
        anchors.right: cancel.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            objectName: "bannerTitle"
            text: banner.title
            textFormat: Text.PlainText
            font.family: Theme.caption.family
            font.pixelSize: Theme.caption.pixelSize
            font.bold: true
            color: Theme.accentText
        }
        Text {
            objectName: "bannerSubtitle"
            width: texts.width
            text: banner.subtitle.replace(/\n/g, " ")
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Icon {
        id: cancel
        objectName: "bannerCancel"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "uim-times-circle"
        size: 18
        color: Theme.secondaryText
        MouseArea {
            anchors.fill: parent
            onClicked: banner.cancelled()
        }
    }
}
