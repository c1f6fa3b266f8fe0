pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velloran.Components
import Velloran.Chat

// The review of the staged images: the shown image large, the thumbnails with
// their remove badges and the paste tile, the quality choice and the caption.
// Escape discards the images and the caption.
Popup {
    id: sheet

    required property ChatViewModel vm
    readonly property ImageReviewModel images: vm.compose.images

    modal: true
    // The design's dim behind it, lighter in the light design.
    T.Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    closePolicy: Popup.CloseOnEscape
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(Math.max(460, parent.width * 0.55), parent.width) : 460
    height: parent ? Math.min(Math.max(500, parent.height * 0.7), parent.height) : 500
    padding: 0
    onOpened: {
        sheet.images.shown()
        caption.forceActiveFocus()
        caption.cursorPosition = caption.length  // after a caption taken from the draft
    }

    function send() { sheet.vm.compose.sendPendingImages(sheet.images.original) }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    Shortcut {
        sequence: "Ctrl+Return"
        enabled: sheet.opened
        onActivated: sheet.send()
    }

    Item {
        anchors.fill: parent
        // Header.
        Item {
            id: header
            width: parent.width
            height: title.implicitHeight + 24
            Text {
                id: title
                objectName: "imageSheetTitle"
                anchors.centerIn: parent
                text: sheet.images.count <= 1 ? qsTr("Send Image") : qsTr("Send %1 Images").arg(sheet.images.count)
                font: Theme.headline
                color: Theme.text
            }
            Text {
                objectName: "imageSheetCancel"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Cancel")
                font: Theme.body
                color: Theme.accentText
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    onClicked: sheet.vm.compose.cancelImages()
                }
            }
            Item {
                id: qualityButton
                objectName: "qualityMenuButton"
                // The menu, made on the first click: most reviews never open it.
                property ThemedMenu menu: null
                width: 24
                height: 24
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    anchors.centerIn: parent
                    name: "ellipsis.circle"
                    size: 18
                    color: Theme.accentColor
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (!qualityButton.menu)
                            qualityButton.menu = qualityComponent.createObject(qualityButton) as ThemedMenu
                        qualityButton.menu.open()
                    }
                }
                Component {
                    id: qualityComponent
                    ThemedMenu {
                        objectName: "qualityMenu"
                        y: parent.height
                        ThemedMenuItem {
                            enabled: false
                            text: qsTr("Quality")
                        }
                        ThemedMenuItem {
                            objectName: "qualityCompressed"
                            text: qsTr("Compressed")
                            checkable: true
                            checked: !sheet.images.original
                            symbol: "arrow.down.circle"
                            onTriggered: sheet.images.original = false
                        }
                        ThemedMenuItem {
                            objectName: "qualityOriginal"
                            text: qsTr("Original quality")
                            checkable: true
                            checked: sheet.images.original
                            symbol: "photo"
                            onTriggered: sheet.images.original = true
                        }
                    }
                }
            }
        }
        Rectangle {
            id: topLine
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.divider
        }

        // Preview.
        Image {
            objectName: "imagePreview"
            anchors.top: topLine.bottom
            anchors.bottom: strip.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 16
            source: sheet.images.selectedSource
            sourceSize.width: 1024
            sourceSize.height: 1024
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }

        // Thumbnails and the add tile.
        Flickable {
            id: strip
            objectName: "thumbnailStrip"
            anchors.bottom: captionBar.top
            width: parent.width
            height: 76
            contentWidth: tiles.width + 28
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: tiles
                x: 14
                y: 10
                spacing: 8
                Repeater {
                    model: sheet.images
                    Item {
                        id: tile
                        required property int index
                        required property string imageId
                        required property string source
                        required property bool readable
                        objectName: "imageTile" + index
                        width: 54
                        height: 54
                        Image {
                            anchors.fill: parent
                            visible: tile.readable
                            source: tile.source
                            sourceSize.width: 54
                            sourceSize.height: 54
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            clip: true
                        }
                        Rectangle {
                            objectName: "tileFrame"
                            anchors.fill: parent
                            radius: 9
                            color: "transparent"
                            border.color: Theme.accentColor
                            border.width: tile.readable && tile.index === sheet.images.selected ? 2 : 0
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: tile.readable
                            onClicked: sheet.images.select(tile.index)
                        }
                        Item {
                            objectName: "removeBadge"
                            width: 16
                            height: 16
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 2
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 1
                                radius: width / 2
                                color: Qt.rgba(0, 0, 0, 0.55)
                            }
                            Icon {
                                anchors.fill: parent
                                name: "xmark.circle.fill"
                                size: 16
                                color: "white"
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: sheet.images.remove(tile.index)
                            }
                        }
                    }
                }
                Item {
                    id: pasteTile
                    objectName: "addTile"
                    // The menu, made on the first click: most reviews never open it.
                    property ThemedMenu menu: null
                    width: 54
                    height: 54
                    Canvas {
                        id: dashes
                        anchors.fill: parent
                        property color stroke: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.6)
                        onStrokeChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.strokeStyle = stroke
                            ctx.lineWidth = 1.5
                            ctx.setLineDash([4 / 1.5, 4 / 1.5])
                            const r = 9, w = width - 1.5, h = height - 1.5, o = 0.75
                            ctx.beginPath()
                            ctx.roundedRect(o, o, w, h, r, r)
                            ctx.stroke()
                        }
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: "plus"
                        size: 16
                        color: Theme.accentColor
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (!sheet.images.canPaste)
                                return
                            if (!pasteTile.menu)
                                pasteTile.menu = addMenuComponent.createObject(pasteTile) as ThemedMenu
                            pasteTile.menu.open()
                        }
                    }
                    Component {
                        id: addMenuComponent
                        ThemedMenu {
                            y: -implicitHeight
                            ThemedMenuItem {
                                objectName: "pasteItem"
                                text: qsTr("Paste")
                                symbol: "doc.on.clipboard"
                                onTriggered: sheet.images.pasteAdd()
                            }
                        }
                    }
                }
            }
        }

        // Caption bar.
        Rectangle {
            id: captionBar
            anchors.bottom: parent.bottom
            width: parent.width
            height: captionColumn.implicitHeight
            radius: 12
            color: Theme.material
            Column {
                id: captionColumn
                width: parent.width
                Row {
                    objectName: "originalNotice"
                    visible: sheet.images.original
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: visible ? implicitHeight + 6 : 0
                    spacing: 4
                    Icon {
                        name: "photo"
                        size: 11
                        color: Theme.secondaryText
                    }
                    Text {
                        text: qsTr("Sending at original quality")
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.divider
                }
                Item {
                    width: parent.width
                    height: captionBox.height + 24
                    Rectangle {
                        id: captionBox
                        x: 12
                        y: 12
                        width: parent.width - 24 - 30 - 8
                        height: Math.min(captionMetrics.height * 4, Math.max(captionMetrics.height, caption.contentHeight)) + 14
                        radius: 18
                        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
                        FontMetrics {
                            id: captionMetrics
                            font: Theme.body
                        }
                        Flickable {
                            id: captionFlick
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            anchors.topMargin: 7
                            anchors.bottomMargin: 7
                            contentWidth: width
                            contentHeight: caption.contentHeight
                            clip: true
                            TextEdit {
                                id: caption
                                objectName: "imageCaption"
                                width: captionFlick.width
                                text: sheet.vm.composeState.imageCaption
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                font: Theme.body
                                color: Theme.text
                                selectByMouse: true
                                onTextChanged: if (text !== sheet.vm.composeState.imageCaption) sheet.vm.composeState.imageCaption = text
                                Keys.onPressed: event => {
                                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                        return
                                    event.accepted = true
                                    if (caption.inputMethodComposing)
                                        return
                                    if (event.modifiers & Qt.ShiftModifier)
                                        caption.insert(caption.length, "\n")
                                    else
                                        sheet.send()
                                }
                                Text {
                                    visible: caption.length === 0
                                    text: qsTr("Add a caption…")
                                    font: Theme.body
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                    Item {
                        objectName: "captionSendButton"
                        width: 30
                        height: 30
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.bottom: captionBox.bottom
                        anchors.bottomMargin: (captionMetrics.height + 14 - 30) / 2
                        Icon {
                            anchors.fill: parent
                            name: "uim-arrow-circle-up"
                            size: 30
                            color: Theme.accentColor
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: sheet.send()
                        }
                    }
                }
            }
        }
    }
}
