import QtQuick
import QtQuick.Layouts
import Velloran.Components

// One conversation: avatar with presence dot, the title line (title, backlog
// pill, agent mark, time) and the second line. Handles no input itself.
Item {
    id: root

    property var entry
    // The row's values, read null-safe: the view may drop a removed row's model
    // object before its delegate.

    implicitHeight: Math.max(44, text.implicitHeight) + 12

    Item {
        id: avatar
        width: 44
        height: 44
        anchors.verticalCenter: parent.verticalCenter

        AvatarView {
            anchors.fill: parent
            visible: !(root.entry?.isSaved ?? false)
            size: 44
            name: root.entry?.title ?? ""
            isGroup: root.entry?.isGroup ?? false
            url: root.entry?.avatarUrl ?? ""
        }
        Rectangle {
            anchors.fill: parent
            visible: root.entry?.isSaved ?? false
            radius: 22
            color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.18)
            Icon { anchors.centerIn: parent; name: "bookmark.fill"; size: 18; color: Theme.accentColor }
        }
        PresenceDot {
            objectName: "presenceDot"
            online: !(root.entry?.isSaved ?? false) && (root.entry?.showsDot ?? false)
            size: 13
            ringWidth: 2.5
            ringColor: Theme.panel
        }
    }

    ColumnLayout {
        id: text
        anchors.left: avatar.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth) + 1
                text: root.entry?.title ?? ""
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                objectName: "backlogPill"
                Layout.leftMargin: 4
                visible: opacity > 0
                opacity: (root.entry?.backlog ?? 0) > 0 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                implicitWidth: pill.implicitWidth + 12
                implicitHeight: pill.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.15)
                Row {
                    id: pill
                    anchors.centerIn: parent
                    spacing: 3
                    Icon { name: "tray.full.fill"; size: 8; color: Theme.accentColor; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "backlogCount"
                        text: String(root.entry?.backlog ?? 0)
                        textFormat: Text.PlainText
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.bold: true
                        color: Theme.accentColor
                    }
                }
            }
            Icon {
                objectName: "agentMark"
                visible: root.entry?.agentMark ?? false
                name: "sparkles"
                size: 10
                color: Theme.accentColor
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            Text {
                objectName: "rowTime"
                visible: text !== ""
                text: root.entry?.timeText ?? ""
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
        RowSecondLine {
            Layout.fillWidth: true
            entry: root.entry
        }
    }
}
