import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// Another user's profile, for the store's profile user when the sheet is made:
// avatar, name, presence, the details they filled in, their last connection
// and the button that opens the direct conversation.
FocusScope {
    id: root
    objectName: "userProfileSheet"

    readonly property UserProfileModel model: UserProfileModel { store: Store }

    implicitWidth: 480
    implicitHeight: Math.min(header.height + column.implicitHeight + 40, 680)

    AppBackground { anchors.fill: parent }

    Item {
        id: header
        width: parent.width
        height: 48
        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            text: Texts.l("Profile")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
        }
        ThemedButton {
            objectName: "sheetDone"
            kind: ThemedButton.Link
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: Texts.l("Done")
            onClicked: root.model.dismiss()
            contentItem: Text {
                text: Texts.l("Done")
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.accentText
            }
        }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThemedScrollBar {}

        ColumnLayout {
            id: column
            objectName: "profileSheetColumn"
            width: Math.min(440, scroller.width - 40)
            x: (scroller.width - width) / 2
            y: 20
            spacing: 14

            AvatarView {
                objectName: "sheetAvatar"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                size: 96
                name: root.model.username
                url: root.model.avatarUrl
            }
            Text {
                objectName: "sheetName"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                text: root.model.username
                textFormat: Text.PlainText
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.bold: true
                color: Theme.text
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Rectangle {
                    objectName: "sheetPresenceDot"
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: root.model.online ? Theme.green : Theme.secondaryText
                }
                Text {
                    objectName: "sheetPresence"
                    text: root.model.presenceText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            ColumnLayout {
                objectName: "sheetDetails"
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: root.model.details
                    DetailRow {
                        required property var modelData
                        Layout.fillWidth: true
                        symbol: modelData.symbol
                        value: modelData.value
                    }
                }
                DetailRow {
                    objectName: "lastConnectedRow"
                    Layout.fillWidth: true
                    visible: root.model.lastConnectedText !== ""
                    symbol: root.model.deviceIcon
                    value: root.model.lastConnectedText
                }
            }
            ThemedButton {
                id: conversation
                objectName: "sheetConversation"
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: root.model.showsConversation
                implicitHeight: 34
                Accessible.name: Texts.l("Conversation")
                onClicked: root.model.openConversation()
                background: Rectangle {
                    radius: 8
                    color: Theme.accentColor
                    opacity: conversation.down ? 0.8 : 1
                }
                contentItem: Item {
                    implicitHeight: 20
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "message.fill"
                            size: 16
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Texts.l("Conversation")
                            textFormat: Text.PlainText
                            font: Theme.headline
                            color: "white"
                        }
                    }
                }
            }
        }
    }
}
