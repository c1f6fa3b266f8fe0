pragma ComponentBehavior: Bound
import QtQuick
import Velloran.Components
import Velloran.Chat

// The conversation's invite code as text and as a QR code: copy the text;
// copy, save (or share, where the system can) the QR image; regenerate or
// revoke the code; or create one while there is none. The invite text is shown,
// copied and encoded exactly as the store gives it.
SettingsGroup {
    id: section

    required property ChatSettingsController controller
    readonly property bool hasCode: section.controller.inviteCode !== undefined && section.controller.inviteCode !== null
    readonly property string code: section.hasCode ? String(section.controller.inviteCode) : ""

    header: qsTr("Invite someone")
    footer: qsTr("Share this code — or the QR (right-click to copy, save, or share it) — so someone can join this conversation. They scan, paste or type it on their device. The code is the only door; everyone who joins is a full peer.")

    // The first fetch runs once per sheet, when the section comes into view.
    onVisibleChanged: if (visible) section.controller.loadInvite()
    Component.onCompleted: if (visible) section.controller.loadInvite()

    ActionRow {
        objectName: "createInviteButton"
        visible: !section.hasCode
        enabled: !section.controller.inviteBusy
        opacity: enabled ? 1 : 0.4
        title: qsTr("Create invite code")
        icon: "person.badge.key"
        onActivated: section.controller.createInvite()
    }

    Item {
        id: qrRow
        objectName: "inviteQrRow"
        visible: section.hasCode
        width: parent ? parent.width : 0
        height: qr.height
        // The keyboard reaches the code too: Space, Return or the menu key opens its
        // menu, and the code has the focus again when the menu closes.
        property bool focusAfterMenu: false
        activeFocusOnTab: visible
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Menu) {
                qrRow.focusAfterMenu = true
                qrMenu.popup(qr, 0, qr.height)
                event.accepted = true
            }
        }
        QRCodeView {
            id: qr
            objectName: "inviteQr"
            anchors.horizontalCenter: parent.horizontalCenter
            text: section.code
            side: 150
        }
        FocusRing {
            anchors.fill: qr
            shown: qrRow.activeFocus
        }
        RightClickCatcher {
            id: qrCatcher
            objectName: "inviteQrRightClick"
            anchors.fill: parent
            onRightClicked: {
                qrRow.focusAfterMenu = qrRow.activeFocus
                qrMenu.popup(qrCatcher, qrCatcher.mouseX, qrCatcher.mouseY)
            }
        }
    }
    Item {
        objectName: "inviteCodeRow"
        visible: section.hasCode
        width: parent ? parent.width : 0
        height: Math.max(codeText.implicitHeight, copyButton.implicitHeight)
        TextEdit {
            id: codeText
            objectName: "inviteCodeText"
            anchors.left: parent.left
            anchors.right: copyButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: section.code
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font: Theme.bodyMono
            color: Theme.text
            selectionColor: Theme.accentColor
        }
        FocusableRow {
            id: copyButton
            objectName: "copyInviteButton"
            readonly property string label: section.controller.inviteCopied ? qsTr("Copied") : qsTr("Copy")
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: copyRow.implicitWidth
            implicitHeight: 22
            width: implicitWidth
            height: implicitHeight
            Accessible.name: copyButton.label
            Row {
                id: copyRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: section.controller.inviteCopied ? "checkmark" : "doc.on.doc"
                    size: 14
                    color: Theme.accentColor
                }
                Text {
                    objectName: "copyInviteLabel"
                    text: copyButton.label
                    textFormat: Text.PlainText
                    font: Theme.body
                    color: Theme.accentText
                }
            }
            onActivated: section.controller.copyInvite()
        }
    }
    ActionRow {
        objectName: "regenerateInviteButton"
        visible: section.hasCode
        enabled: !section.controller.inviteBusy
        opacity: enabled ? 1 : 0.4
        title: qsTr("Regenerate code")
        icon: "arrow.triangle.2.circlepath"
        onActivated: section.controller.regenerateInvite()
    }
    // Destructive, and without confirmation.
    FocusableRow {
        id: revokeRow
        objectName: "revokeInviteButton"
        visible: section.hasCode
        enabled: !section.controller.inviteBusy
        opacity: enabled ? 1 : 0.4
        width: parent ? parent.width : 0
        implicitHeight: 22
        Accessible.name: revokeText.text
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Icon {
                name: "xmark.circle"
                size: 16
                color: Theme.red
            }
            Text {
                id: revokeText
                text: qsTr("Revoke code")
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.redText
            }
        }
        onActivated: section.controller.revokeInvite()
    }

    ThemedMenu {
        id: qrMenu
        objectName: "inviteQrMenu"
        onClosed: if (qrRow.focusAfterMenu) qrRow.forceActiveFocus(Qt.TabFocusReason)
        ThemedMenuItem {
            objectName: "copyQrImage"
            text: qsTr("Copy QR image")
            symbol: "doc.on.doc"
            onTriggered: QrTools.copy(section.code)
        }
        ThemedMenuItem {
            objectName: "saveQrImage"
            text: qsTr("Save image…")
            symbol: "square.and.arrow.down"
            onTriggered: saveDialog.saveCode()
        }
        ThemedMenuItem {
            objectName: "shareQrImage"
            // Only where the system can share (on Linux, once the desktop portal answered).
            visible: section.controller.inviteQrShareable
            height: visible ? implicitHeight : 0
            text: qsTr("Share…")
            symbol: "square.and.arrow.up"
            onTriggered: section.controller.shareInviteQr()
        }
    }
    QRSaveDialog {
        id: saveDialog
        text: section.code
    }
}
