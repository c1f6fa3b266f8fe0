import QtQuick
import QtQuick.Layouts
import Velloran.Components

// One conversation: avatar with presence dot, the title line (title, backlog
// pill, agent mark, time) and the second line. Handles no input itself.
Item {
    id: root

    // The row's values, as the conversation list's roles name them.
    property string title
    property url avatarUrl
    property bool isGroup
    property bool isSaved
    property bool showsDot
    property string timeText
    property int unread
    property bool activeDeploy
    property int backlog
    property bool agentMark
    property string secondLine
    property string buildIcon
    property string buildText
    property var buildPercent
    property bool buildActive
    property bool buildWaiting
    property string typingText
    property string statusText
    property string preview
    property bool hasPreview
    property string posterName
    property string posterColorKey

    implicitHeight: Math.max(44, text.implicitHeight) + 12

    Item {
        id: avatar
        width: 44
        height: 44
        anchors.verticalCenter: parent.verticalCenter

        AvatarView {
            anchors.fill: parent
            visible: !root.isSaved
            size: 44
            name: root.title
            isGroup: root.isGroup
            url: root.avatarUrl
        }
        Rectangle {
            anchors.fill: parent
            visible: root.isSaved
            radius: 22
            color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.18)
            Icon { anchors.centerIn: parent; name: "bookmark.fill"; size: 18; color: Theme.accentColor }
        }
        PresenceDot {
            objectName: "presenceDot"
            online: !root.isSaved && root.showsDot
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
                text: root.title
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
                opacity: root.backlog > 0 ? 1 : 0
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
                        text: String(root.backlog)
                        textFormat: Text.PlainText
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.bold: true
                        color: Theme.accentText
                    }
                }
            }
            Icon {
                objectName: "agentMark"
                visible: root.agentMark
                name: "sparkles"
                size: 10
                color: Theme.accentColor
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
            Text {
                objectName: "rowTime"
                visible: text !== ""
                text: root.timeText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
        RowSecondLine {
            Layout.fillWidth: true
            secondLine: root.secondLine
            buildIcon: root.buildIcon
            buildText: root.buildText
            buildPercent: root.buildPercent
            buildActive: root.buildActive
            buildWaiting: root.buildWaiting
            typingText: root.typingText
            statusText: root.statusText
            preview: root.preview
            hasPreview: root.hasPreview
            posterName: root.posterName
            posterColorKey: root.posterColorKey
            unread: root.unread
            activeDeploy: root.activeDeploy
        }
    }
}
