pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Settings

// The Permissions card's content: a caption, then the microphone and the
// notifications rows with one divider between them. Each row shows "On" when
// granted, else a button that asks for the permission or opens its settings
// (left out where the system has no settings pane for it).
ColumnLayout {
    id: content
    spacing: 12

    PermissionRows {
        id: perms
        store: Store
    }
    Component.onCompleted: perms.refresh()

    Text {
        Layout.fillWidth: true
        text: Texts.l("Velloran needs these to record voice and notify you. The status refreshes when you return to the app.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.secondaryText
    }
    Repeater {
        model: perms.rows
        delegate: ColumnLayout {
            id: row
            required property var modelData
            required property int index
            objectName: "permissionRow_" + modelData.id
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
                objectName: "permissionDivider"
                visible: row.index > 0
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.divider
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Item {
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 20
                    Layout.alignment: Qt.AlignTop
                    Icon {
                        anchors.centerIn: parent
                        name: row.modelData.icon
                        size: 18
                        color: Theme.accentColor
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        font.family: Theme.subheadline.family
                        font.pixelSize: Theme.subheadline.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                Row {
                    objectName: "permissionOn_" + row.modelData.id
                    Layout.alignment: Qt.AlignTop
                    Layout.leftMargin: 8
                    visible: row.modelData.trailing === "on"
                    spacing: 4
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: perms.checkSymbol
                        size: 12
                        color: Theme.green
                    }
                    Text {
                        text: Texts.l("On")
                        textFormat: Text.PlainText
                        font.family: Theme.caption.family
                        font.pixelSize: Theme.caption.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.greenText
                    }
                }
                ThemedButton {
                    id: action
                    objectName: "permissionButton_" + row.modelData.id
                    Layout.alignment: Qt.AlignTop
                    Layout.leftMargin: 8
                    visible: row.modelData.trailing === "allow" || row.modelData.trailing === "settings"
                    text: row.modelData.trailing === "allow" ? Texts.l("Allow") : Texts.l("Open Settings")
                    Accessible.name: text
                    onClicked: perms.act(row.modelData.id)
                    kind: ThemedButton.Accent
                    verticalPadding: 5
                    horizontalPadding: 9
                    font: Theme.footnoteDemiBold
                }
            }
        }
    }
}
