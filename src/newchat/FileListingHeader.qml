import QtQuick
import Velloran.Components
import Velloran.NewChat

// Above a folder's entries: the path the host reports (selectable), the
// privacy notice of a folder the Mac blocks, and "Empty folder".
Column {
    id: root

    required property FileLevelModel model

    topPadding: 10
    bottomPadding: 4
    spacing: 8

    TextEdit {
        objectName: "listingPath"
        x: 16
        width: root.width - 32
        text: root.model.listingPath
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        font: Theme.monoCaption
        color: Theme.secondaryText
        selectionColor: Theme.selection
    }

    Column {
        objectName: "blockedNotice"
        x: 16
        width: root.width - 32
        visible: root.model.blocked
        spacing: 6

        Row {
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock.fill"
                size: 14
                color: Theme.orange
            }
            Text {
                text: qsTr("macOS is blocking this folder")
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.orangeText
            }
        }
        Text {
            width: parent.width
            text: qsTr("Desktop, Documents and Downloads are protected by macOS privacy. Grant Velloran Server access on the Mac, then reopen this folder: System Settings → Privacy & Security → Full Disk Access → enable Velloran Server.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.caption
            color: Theme.secondaryText
        }
        ThemedButton {
            objectName: "openSettingsButton"
            kind: ThemedButton.Link
            text: qsTr("Open these settings on the Mac")
            Accessible.name: text
            symbol: "gearshape"
            symbolSize: 14
            font: Theme.body
            onClicked: root.model.openPrivacySettings()
        }
    }

    Text {
        objectName: "emptyFolder"
        x: 16
        visible: root.model.empty
        text: qsTr("Empty folder")
        textFormat: Text.PlainText
        font: Theme.body
        color: Theme.secondaryText
    }
}
