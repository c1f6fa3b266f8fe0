pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Chat

// The users offered for the "@" being typed, at most four, then a divider.
// A click completes the name; the rows take no focus.
Column {
    id: list

    required property ComposeController compose

    visible: compose.mentions.length > 0

    Repeater {
        model: list.compose.mentions

        Item {
            id: row
            required property var modelData
            objectName: "mentionRow_" + modelData.username
            width: list.width
            height: 26 + 12

            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                AvatarView {
                    name: row.modelData.username
                    size: 26
                    url: row.modelData.avatarUrl
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.username
                    textFormat: Text.PlainText
                    font: Theme.callout
                    color: Theme.text
                }
                Icon {
                    objectName: "agentSparkles"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.modelData.isAgent
                    name: "sparkles"
                    size: 10
                    color: Theme.accentColor
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: list.compose.applyMention(row.modelData.userId)
            }
        }
    }
    Rectangle {
        width: list.width
        height: 1
        color: Theme.divider
    }
}
