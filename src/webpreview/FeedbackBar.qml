import QtQuick
import QtQuick.Templates as T
import Velloran.Components
import Velloran.WebPreview

// The remarks made in feedback mode and their send button, floating over the
// bottom of the device area.
Item {
    id: bar

    required property FeedbackModel feedback
    readonly property int count: feedback.items.count

    implicitHeight: card.height + 24

    Rectangle {
        id: card
        x: 12
        y: 12
        width: parent.width - 24
        height: content.implicitHeight + 28
        radius: 18
        color: Theme.material

        Column {
            id: content
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10

            Text {
                objectName: "feedbackHint"
                visible: bar.count === 0
                width: parent.width
                text: qsTr("Touchez un élément de la page, puis écrivez la remarque.")
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.secondaryText
            }
            ListView {
                id: list
                objectName: "remarkList"
                visible: bar.count > 0
                width: parent.width
                height: Math.min(120, contentHeight)
                clip: true
                spacing: 6
                boundsBehavior: Flickable.StopAtBounds
                model: bar.feedback.items
                delegate: Item {
                    id: remarkRow
                    required property int number
                    required property string text
                    required property string snippet
                    // The row's remark; its pin id is the role "id".
                    required property var model
                    objectName: "remarkRow"
                    width: ListView.view.width
                    height: Math.max(texts.implicitHeight, removeButton.height)
                    Text {
                        id: numberText
                        objectName: "remarkNumber"
                        text: qsTr("%1.").arg(remarkRow.number)
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.bold: true
                        color: Theme.redText
                    }
                    Column {
                        id: texts
                        x: numberText.width + 8
                        width: parent.width - x - removeButton.width - 8
                        spacing: 1
                        Text {
                            objectName: "remarkText"
                            width: parent.width
                            text: remarkRow.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.caption
                            color: Theme.text
                        }
                        Text {
                            objectName: "remarkSnippet"
                            visible: remarkRow.snippet !== ""
                            width: parent.width
                            text: qsTr("« %1 »").arg(remarkRow.snippet)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.caption2
                            color: Theme.secondaryText
                        }
                    }
                    T.AbstractButton {
                        id: removeButton
                        objectName: "removeRemark"
                        anchors.right: parent.right
                        width: 16
                        height: 16
                        focusPolicy: Qt.TabFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "xmark.circle.fill"
                        Accessible.onPressAction: bar.feedback.remove(remarkRow.model.id) // qmllint disable unqualified
                        onClicked: bar.feedback.remove(remarkRow.model.id) // qmllint disable unqualified
                        Keys.onReturnPressed: bar.feedback.remove(remarkRow.model.id) // qmllint disable unqualified
                        Icon {
                            anchors.centerIn: parent
                            name: "xmark.circle.fill"
                            size: 16
                            color: Theme.secondaryText
                        }
                        FocusRing {
                            gap: 1
                            radius: 8 + gap + border.width
                            shown: removeButton.activeFocus
                        }
                    }
                }
            }
            T.AbstractButton {
                id: sendButton
                objectName: "sendFeedback"
                width: parent.width
                height: sendText.implicitHeight + 24
                enabled: bar.count > 0 && !bar.feedback.sending
                opacity: bar.feedback.sending ? 0.6 : 1
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: sendText.text
                Accessible.onPressAction: bar.feedback.send()
                Keys.onReturnPressed: bar.feedback.send()
                onClicked: bar.feedback.send()
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: bar.count > 0 ? Theme.accentColor : Qt.rgba(Theme.systemGray.r, Theme.systemGray.g, Theme.systemGray.b, 0.4)
                    FocusRing {
                        shown: sendButton.activeFocus
                    }
                }
                Text {
                    id: sendText
                    objectName: "sendFeedbackText"
                    anchors.centerIn: parent
                    text: bar.count > 0 ? qsTr("Envoyer les retours (%1)").arg(bar.count) : qsTr("Envoyer")
                    font: Theme.headline
                    color: "white"
                }
            }
        }
    }
}
