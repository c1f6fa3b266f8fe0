import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Usage

// The sheet of one machine tapped in an account section: the held-account card
// when that account is not the machine's main sign-in, else its sign-in panel.
Popup {
    id: sheet
    objectName: "managedSheet"

    // UsageModel.managingClient: {serverId, title, account, held, signedIn,
    // panelChatId, panelLabel, reachable}, or undefined.
    property var managed
    signal closeRequested()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(420, Math.min(520, (parent ? parent.width : 420) - 40))
    height: Math.max(300, Math.min(implicitHeight, (parent ? parent.height : 300) - 40))
    modal: true
    // The design's dim behind it, lighter in the light design.
    Overlay.modal: Rectangle { color: Theme.dimLayer }
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: Theme.applyPalette(sheet)
    onOpened: {
        const m = sheet.managed
        if (!m)
            return
        if (m.held)
            body.setSource("HeldAccountCard.qml", {objectName: "heldCard", email: m.account, clientName: m.title,
                                                   signedIn: m.signedIn})
        else
            body.setSource("ClaudeAccountContent.qml", {objectName: "accountPanel", chatId: m.panelChatId,
                                                        clientLabel: m.panelLabel, reachable: m.reachable})
    }
    onClosed: {
        body.source = ""
        closeRequested()
    }

    background: Rectangle {
        radius: 12
        color: Theme.panel
        border.width: 1
        border.color: Theme.sheetEdge
    }

    contentHeight: page.implicitHeight

    FocusScope {
        id: page
        anchors.fill: parent
        focus: true
        implicitHeight: header.implicitHeight + 20 + 1 + body.implicitHeight + 32

        RowLayout {
            id: header
            x: 16
            y: 12
            width: page.width - 32
            ThemedButton {
                objectName: "closeManagedButton"
                kind: ThemedButton.Link
                text: Texts.l("Close")
                focus: true
                font: Theme.body
                Accessible.name: text
                onClicked: sheet.close()
            }
            Text {
                objectName: "managedTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: sheet.managed ? sheet.managed.title : ""
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
            }
            Item { implicitWidth: 60 }
        }
        Rectangle {
            id: rule
            y: header.y + header.height + 8
            width: page.width
            height: 1
            color: Theme.divider
        }
        ThemedScrollView {
            y: rule.y + 1
            width: page.width
            height: page.height - y
            contentWidth: availableWidth
            // A fresh card or panel each time the sheet opens.
            Loader {
                id: body
                x: 16
                y: 16
                width: page.width - 32
            }
        }
    }
}
