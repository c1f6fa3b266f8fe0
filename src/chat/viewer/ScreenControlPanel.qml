pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.Chat

// The full image viewer's control panel: the collected actions, the click or
// type choice, the text to type, a hint, and the add and send buttons.
Rectangle {
    id: panel

    required property FullImageViewerModel model

    implicitHeight: content.implicitHeight + 32
    radius: 18
    color: Qt.rgba(0.12, 0.12, 0.12, 0.82)

    Column {
        id: content
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 10

        Flickable {
            objectName: "stepChips"
            visible: panel.model.stepCount > 0
            width: parent.width
            height: chipRow.height
            contentWidth: chipRow.width
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: chipRow
                spacing: 6
                Repeater {
                    model: panel.model.stepChips
                    Rectangle {
                        id: chip
                        required property var modelData
                        width: chipContent.implicitWidth + 16
                        height: chipContent.implicitHeight + 8
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.14)
                        Row {
                            id: chipContent
                            anchors.centerIn: parent
                            spacing: 4
                            Text {
                                text: chip.modelData.number
                                font.family: Theme.caption2.family
                                font.pixelSize: Theme.caption2.pixelSize
                                font.bold: true
                                color: Qt.rgba(1, 1, 1, 0.6)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: chip.modelData.text
                                textFormat: Text.PlainText
                                font: Theme.caption
                                color: "white"
                                maximumLineCount: 1
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
                AbstractButton {
                    id: focusable1
                    objectName: "clearSteps"
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    Accessible.name: "Effacer"
                    background: Rectangle { radius: height / 2; color: Qt.rgba(1, 1, 1, 0.14) }
                    contentItem: Icon { name: "trash"; size: Theme.caption.pixelSize + 2; color: Qt.rgba(1, 1, 1, 0.8) }
                    onClicked: panel.model.clearSteps()
                    FocusRing {
                        shown: focusable1.visualFocus
                    }
                }
            }
        }

        // The two-segment click / type picker.
        Rectangle {
            width: parent.width
            height: 28
            radius: 7
            color: Qt.rgba(1, 1, 1, 0.1)
            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: [{ "label": "👆 Cliquer", "typeMode": false, "name": "clickSegment" },
                            { "label": "⌨️ Taper", "typeMode": true, "name": "typeSegment" }]
                    AbstractButton {
                        id: segment
                        required property var modelData
                        objectName: modelData.name
                        width: (parent.width) / 2
                        height: parent.height
                        checkable: false
                        Accessible.name: modelData.label
                        background: Rectangle {
                            radius: 6
                            color: panel.model.typeMode === segment.modelData.typeMode ? Qt.rgba(1, 1, 1, 0.28)
                                                                                        : "transparent"
                        }
                        contentItem: Text {
                            text: segment.modelData.label
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font: Theme.subheadline
                            color: "white"
                        }
                        onClicked: panel.model.typeMode = segment.modelData.typeMode
                        FocusRing {
                            shown: segment.visualFocus
                        }
                    }
                }
            }
        }

        ThemedTextField {
            id: field
            objectName: "typeField"
            visible: panel.model.typeMode
            width: parent.width
            placeholderText: "Texte à taper…"
            Accessible.name: placeholderText
            text: panel.model.text
            onTextEdited: panel.model.text = text
            // On the panel's dark glass in both designs.
            color: "white"
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.45)
            fillColor: Qt.rgba(1, 1, 1, 0.1)
            borderColor: Qt.rgba(1, 1, 1, field.hovered ? 0.45 : 0.3)
        }

        Text {
            objectName: "controlHint"
            width: parent.width
            text: panel.model.hint
            font: Theme.caption
            color: Qt.rgba(1, 1, 1, 0.7)
            wrapMode: Text.Wrap
        }

        Row {
            width: parent.width
            spacing: 10
            AbstractButton {
                id: addButton
                objectName: "addStep"
                width: (parent.width - 10) / 2
                topPadding: 12
                bottomPadding: 12
                enabled: panel.model.pendingValid
                Accessible.name: "Ajouter"
                background: Rectangle {
                    radius: 12
                    color: panel.model.pendingValid ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0.5, 0.5, 0.5, 0.3)
                }
                contentItem: Item {
                    implicitHeight: 16
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Icon { name: "plus.circle.fill"; size: 14; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                        text: "Ajouter"
                        font.family: Theme.subheadline.family
                        font.pixelSize: Theme.subheadline.pixelSize
                        font.weight: Font.DemiBold
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                onClicked: panel.model.addStep()
                FocusRing {
                    shown: addButton.visualFocus
                }
            }
            AbstractButton {
                id: focusable2
                objectName: "sendSteps"
                width: (parent.width - 10) / 2
                topPadding: 12
                bottomPadding: 12
                enabled: panel.model.canSend
                Accessible.name: panel.model.sendLabel
                background: Rectangle {
                    radius: 12
                    color: panel.model.canSend ? Theme.accentColor : Qt.rgba(0.5, 0.5, 0.5, 0.4)
                }
                contentItem: Text {
                    objectName: "sendLabel"
                    text: panel.model.sendLabel
                    horizontalAlignment: Text.AlignHCenter
                    font: Theme.headline
                    color: "white"
                    elide: Text.ElideRight
                }
                onClicked: panel.model.sendMarker()
                FocusRing {
                    shown: focusable2.visualFocus
                }
            }
        }
    }
}
