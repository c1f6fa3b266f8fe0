pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A row's second line, one of six variants (by precedence): the build line, the
// typing line, the working line, "No messages yet", the direct preview and the
// group preview; all but "No messages yet" end their first line with the badge.
Item {
    id: root

    // The row's values, as the conversation list's roles name them; `secondLine`
    // names the variant shown ("build", "typing", "working", "empty", "direct", "group").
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
    property int unread
    property bool activeDeploy
    readonly property real twoLines: metrics.lineSpacing * 2

    implicitHeight: lines.implicitHeight

    FontMetrics { id: metrics; font: Theme.subheadline }

    component Badge: UnreadBadge {
        unread: root.unread
        activeDeploy: root.activeDeploy
    }

    ColumnLayout {
        id: lines
        width: root.width
        spacing: 0

        // Build or deploy.
        ColumnLayout {
            visible: root.secondLine === "build"
            spacing: 3
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Icon {
                    objectName: "buildIcon"
                    name: root.secondLine === "build" ? root.buildIcon : ""
                    size: 10
                    color: Theme.accentColor
                }
                Text {
                    objectName: "buildText"
                    Layout.fillWidth: true
                    text: root.secondLine === "build" ? root.buildText : ""
                    textFormat: Text.PlainText
                    font.family: Theme.subheadline.family
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.italic: true
                    color: Theme.accentText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Badge {}
            }
            BuildProgressBar {
                objectName: "buildBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 3
                visible: root.secondLine === "build" && !root.buildWaiting
                percent: root.secondLine === "build" ? root.buildPercent : undefined
                building: root.secondLine === "build" && root.buildActive
                color: Theme.accentColor
            }
        }

        // People typing.
        RowLayout {
            visible: root.secondLine === "typing"
            spacing: 6
            Layout.fillWidth: true
            Text {
                objectName: "typingText"
                Layout.fillWidth: true
                Layout.minimumHeight: root.twoLines
                verticalAlignment: Text.AlignTop
                text: root.secondLine === "typing" ? root.typingText : ""
                textFormat: Text.PlainText
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.italic: true
                color: Theme.accentText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Badge { Layout.alignment: Qt.AlignTop }
        }

        // The agent at work, then the latest visible message.
        ColumnLayout {
            visible: root.secondLine === "working"
            spacing: 2
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                WorkingIndicator {
                    objectName: "workingIndicator"
                    height: 12
                    color: Theme.accentColor
                    visible: root.secondLine === "working"
                }
                Text {
                    id: status
                    objectName: "statusText"
                    Layout.fillWidth: true
                    text: root.secondLine === "working" ? root.statusText : ""
                    textFormat: Text.PlainText
                    font.family: Theme.subheadline.family
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.italic: true
                    color: Theme.accentText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Behavior on text {
                        SequentialAnimation {
                            NumberAnimation { target: status; property: "opacity"; to: 0; duration: 125; easing.type: Easing.InOutQuad }
                            PropertyAction {}
                            NumberAnimation { target: status; property: "opacity"; to: 1; duration: 125; easing.type: Easing.InOutQuad }
                        }
                    }
                }
                Badge {}
            }
            Text {
                objectName: "workingPreview"
                Layout.fillWidth: true
                visible: root.secondLine === "working" && root.hasPreview
                text: visible ? root.preview : ""
                textFormat: Text.StyledText
                font: Theme.subheadline
                color: Theme.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        // No message at all: no badge.
        Text {
            objectName: "emptyText"
            visible: root.secondLine === "empty"
            Layout.fillWidth: true
            Layout.minimumHeight: root.twoLines
            verticalAlignment: Text.AlignTop
            text: Texts.l("No messages yet")
            textFormat: Text.PlainText
            font: Theme.subheadline
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        // A direct conversation's latest message, two lines reserved.
        RowLayout {
            visible: root.secondLine === "direct"
            spacing: 6
            Layout.fillWidth: true
            Text {
                objectName: "directPreview"
                Layout.fillWidth: true
                Layout.minimumHeight: root.twoLines
                verticalAlignment: Text.AlignTop
                text: root.secondLine === "direct" ? root.preview : ""
                textFormat: Text.StyledText
                font: Theme.subheadline
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Badge { Layout.alignment: Qt.AlignTop }
        }

        // A group: who wrote, then what.
        ColumnLayout {
            visible: root.secondLine === "group"
            spacing: 1
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Text {
                    objectName: "posterName"
                    text: root.secondLine === "group" ? root.posterName : ""
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.senderColor(root.secondLine === "group" ? root.posterColorKey : "")
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.maximumWidth: root.width * 0.7
                }
                Item { Layout.fillWidth: true }
                Badge {}
            }
            Text {
                objectName: "groupPreview"
                Layout.fillWidth: true
                text: root.secondLine === "group" ? root.preview : ""
                textFormat: Text.StyledText
                font: Theme.subheadline
                color: Theme.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
