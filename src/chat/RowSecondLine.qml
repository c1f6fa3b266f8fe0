pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A row's second line, one of six variants (by precedence): the build line, the
// typing line, the working line, "No messages yet", the direct preview and the
// group preview; all but "No messages yet" end their first line with the badge.
Item {
    id: root

    property var entry
    readonly property string kind: entry ? entry.secondLine : ""
    readonly property real twoLines: metrics.lineSpacing * 2

    implicitHeight: lines.implicitHeight

    FontMetrics { id: metrics; font: Theme.subheadline }

    component Badge: UnreadBadge {
        unread: root.entry ? root.entry.unread : 0
        activeDeploy: root.entry ? root.entry.activeDeploy : false
    }

    ColumnLayout {
        id: lines
        width: root.width
        spacing: 0

        // Build or deploy.
        ColumnLayout {
            visible: root.kind === "build"
            spacing: 3
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Icon {
                    objectName: "buildIcon"
                    name: root.kind === "build" ? root.entry.buildIcon : ""
                    size: 10
                    color: Theme.accentColor
                }
                Text {
                    objectName: "buildText"
                    Layout.fillWidth: true
                    text: root.kind === "build" ? root.entry.buildText : ""
                    textFormat: Text.PlainText
                    font.family: Theme.subheadline.family
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.italic: true
                    color: Theme.accentColor
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Badge {}
            }
            BuildProgressBar {
                objectName: "buildBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 3
                visible: root.kind === "build" && !root.entry.buildWaiting
                percent: root.kind === "build" ? root.entry.buildPercent : undefined
                building: root.kind === "build" && root.entry.buildActive
                color: Theme.accentColor
            }
        }

        // People typing.
        RowLayout {
            visible: root.kind === "typing"
            spacing: 6
            Layout.fillWidth: true
            Text {
                objectName: "typingText"
                Layout.fillWidth: true
                Layout.minimumHeight: root.twoLines
                verticalAlignment: Text.AlignTop
                text: root.kind === "typing" ? root.entry.typingText : ""
                textFormat: Text.PlainText
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.italic: true
                color: Theme.accentColor
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Badge { Layout.alignment: Qt.AlignTop }
        }

        // The agent at work, then the latest visible message.
        ColumnLayout {
            visible: root.kind === "working"
            spacing: 2
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                WorkingIndicator {
                    objectName: "workingIndicator"
                    height: 12
                    color: Theme.accentColor
                    visible: root.kind === "working"
                }
                Text {
                    id: status
                    objectName: "statusText"
                    Layout.fillWidth: true
                    text: root.kind === "working" ? root.entry.statusText : ""
                    textFormat: Text.PlainText
                    font.family: Theme.subheadline.family
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.italic: true
                    color: Theme.accentColor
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
                visible: root.kind === "working" && root.entry.hasPreview
                text: visible ? root.entry.preview : ""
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
            visible: root.kind === "empty"
            Layout.fillWidth: true
            Layout.minimumHeight: root.twoLines
            verticalAlignment: Text.AlignTop
            text: Texts.l("No messages yet")
            textFormat: Text.PlainText
            font: Theme.subheadline
            color: Theme.tertiaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        // A direct conversation's latest message, two lines reserved.
        RowLayout {
            visible: root.kind === "direct"
            spacing: 6
            Layout.fillWidth: true
            Text {
                objectName: "directPreview"
                Layout.fillWidth: true
                Layout.minimumHeight: root.twoLines
                verticalAlignment: Text.AlignTop
                text: root.kind === "direct" ? root.entry.preview : ""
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
            visible: root.kind === "group"
            spacing: 1
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Text {
                    objectName: "posterName"
                    text: root.kind === "group" ? root.entry.posterName : ""
                    textFormat: Text.PlainText
                    font.family: Theme.caption.family
                    font.pixelSize: Theme.caption.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.senderColor(root.kind === "group" ? root.entry.posterColorKey : "")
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
                text: root.kind === "group" ? root.entry.preview : ""
                textFormat: Text.StyledText
                font: Theme.subheadline
                color: Theme.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
