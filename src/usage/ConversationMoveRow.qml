pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components

// A conversation running on the account. A click opens its move menu: every
// other known account, then "Add account…". While any move runs, no row opens
// its menu, and the moving one shows a spinner.
AbstractButton {
    id: row

    required property var chatId
    required property string title
    property string sectionEmail
    property var targets: []
    property bool moving: false          // this row's conversation is being moved

    signal moveRequested(var chatId, string email)
    signal addAccountRequested()
    // The menu is about to open: the owner sets `targets`.
    signal menuOpening()

    focusPolicy: Qt.StrongFocus
    implicitHeight: implicitContentHeight + 8
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: row.openMenu()
    Keys.onReturnPressed: row.openMenu()
    Keys.onEnterPressed: row.openMenu()
    onClicked: openMenu()

    function openMenu() {
        if (!enabled)
            return
        row.menuOpening()
        menu.popup(row, 0, row.height)
    }

    TextMetrics {
        id: badgeMetrics
        font.family: Theme.caption2.family
        font.pixelSize: Theme.caption2.pixelSize
        font.weight: Font.DemiBold
        text: Texts.l("Move to other Claude account")
    }

    background: Rectangle {
        radius: 6
        color: row.activeFocus || row.hovered ? Theme.selection : "transparent"
    }
    contentItem: RowLayout {
        spacing: 8
        opacity: row.enabled || row.moving ? 1 : 0.5
        Icon {
            name: "bubble.left"
            size: 13
            color: Theme.secondaryText
        }
        Text {
            objectName: "chatTitle"
            Layout.fillWidth: true
            // A long badge (German) shrinks before the name does.
            Layout.minimumWidth: Math.min(implicitWidth, 96)
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.caption
            color: Theme.text
        }
        ThemedBusyIndicator {
            objectName: "moveSpinner"
            visible: row.moving
            running: row.moving
            implicitWidth: 16
            implicitHeight: 16
        }
        Rectangle {
            objectName: "moveBadge"
            visible: !row.moving
            // As wide as its text, or narrower with the text on two lines where
            // the row is short of room.
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(badgeMetrics.advanceWidth) + 16
            Layout.minimumWidth: 72
            implicitWidth: Math.ceil(badgeMetrics.advanceWidth) + 16
            implicitHeight: children[0].implicitHeight + 8   // the text's
            radius: Math.min(height / 2, 11)
            color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.12)
            Text {
                objectName: "moveBadgeText"
                anchors.centerIn: parent
                width: parent.width - 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: Texts.l("Move to other Claude account")
                textFormat: Text.PlainText
                font.family: Theme.caption2.family
                font.pixelSize: Theme.caption2.pixelSize
                font.weight: Font.DemiBold
                color: Theme.accentText
            }
        }
    }

    ThemedMenu {
        id: menu
        objectName: "moveMenu"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Component.onCompleted: Theme.applyPalette(menu)
        // Wide enough for its longest entry (a whole e-mail address), within the window.
        onAboutToShow: {
            let widest = menu.implicitWidth
            for (let i = 0; i < menu.count; ++i)
                widest = Math.max(widest, menu.itemAt(i).implicitWidth + menu.leftPadding + menu.rightPadding)
            const room = row.Window.window ? row.Window.window.width - 16 : widest
            menu.width = Math.min(widest, room)
        }

        Instantiator {
            model: row.targets
            delegate: ThemedMenuItem {
                id: entry
                required property string modelData
                objectName: "moveTarget"
                text: Texts.fill(Texts.l("Move to %@"), [entry.modelData])
                symbol: "arrow.uturn.right"
                onTriggered: row.moveRequested(row.chatId, entry.modelData)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object as ThemedMenuItem)
            onObjectRemoved: (index, object) => menu.removeItem(object as ThemedMenuItem)
        }
        ThemedMenuItem {
            objectName: "addAccountItem"
            text: Texts.l("Add account…")
            symbol: "person.crop.circle.badge.plus"
            onTriggered: row.addAccountRequested()
        }
    }
    FocusRing {
        shown: row.visualFocus
    }
}
