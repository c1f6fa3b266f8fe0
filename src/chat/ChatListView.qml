pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Chat

// The left column: "Projects" with the connecting spinner and the compose
// button, the search field, and every conversation newest activity first. A
// click selects a conversation; a held press records a voice message for it.
FocusScope {
    id: root

    // The selected conversation id (undefined: none); a click reports a new one.
    property var selection
    signal selected(var chatId)
    readonly property alias conversations: conversationModel

    ConversationListModel {
        id: conversationModel
        store: Store
        query: search.text
    }

    Rectangle { anchors.fill: parent; color: Theme.panel }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 30
            Layout.bottomMargin: 12
            spacing: 8
            Text {
                text: Texts.l("Projects")
                textFormat: Text.PlainText
                font.family: Theme.title3.family
                font.pixelSize: Theme.title3.pixelSize
                font.bold: true
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            ThemedBusyIndicator {
                id: spinner
                objectName: "connectingSpinner"
                visible: !Store.wsConnected
                running: visible
                implicitWidth: 16
                implicitHeight: 16
                padding: 0
                // The control's own hover: Qt 6.4 keeps a record of every synthetic hover
                // a HoverHandler is handed, one per frame while the wheel turns.
                hoverEnabled: true
                ThemedToolTip {
                    objectName: "connectingTip"
                    visible: spinner.hovered
                    text: Texts.l("Connecting…")
                }
            }
            ThemedButton {
                objectName: "composeButton"
                kind: ThemedButton.Link
                padding: 0
                symbol: "plus"
                symbolSize: 17
                labelColor: Theme.text
                Accessible.name: qsTr("New conversation")
                onClicked: Store.presentModal("newChat")
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 6
            implicitHeight: searchRow.implicitHeight + 14
            radius: 10
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06)
            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 7
                anchors.bottomMargin: 7
                spacing: 6
                Icon { name: "magnifyingglass"; size: 11; color: Theme.secondaryText }
                ThemedTextField {
                    id: search
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: Texts.l("Search")
                    placeholderTextColor: Theme.secondaryText
                    color: Theme.text
                    font: Theme.body
                    framed: false
                    padding: 0
                }
                Icon {
                    objectName: "clearSearch"
                    visible: search.text !== ""
                    name: "uim-times-circle"
                    size: 18
                    color: Theme.secondaryText
                    TapHandler { onTapped: search.clear() }
                }
            }
        }

        ListView {
            id: list
            objectName: "chatList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            reuseItems: true
            model: conversationModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ThemedScrollBar {}
            // Tab reaches the list: its current row (the selected one, else the first)
            // shows the ring, and Up and Down select the row above or below. The list
            // keeps the keyboard while the conversations it selects open.
            activeFocusOnTab: true
            keyNavigationEnabled: false
            currentIndex: -1
            onActiveFocusChanged: if (activeFocus) list.followSelection()
            Keys.onUpPressed: list.moveSelection(-1)
            Keys.onDownPressed: list.moveSelection(1)
            Component.onCompleted: FocusGuard.keep(list)
            Connections {
                target: root
                function onSelectionChanged() { list.followSelection() }
            }
            function followSelection() {
                const row = (root.selection ?? null) === null ? -1 : conversationModel.rowOf(root.selection)
                // Nothing listed is selected: the first row is current while the list has the keyboard.
                list.currentIndex = row < 0 && list.activeFocus && list.count > 0 ? 0 : row
            }
            function moveSelection(step: int) {
                if (list.count === 0)
                    return
                // A ringed row that is not the selected one is selected first.
                const onSelection = list.currentIndex >= 0
                                    && conversationModel.chatIdAt(list.currentIndex) === root.selection
                if (onSelection || list.currentIndex < 0)
                    list.currentIndex = Math.max(0, Math.min(list.count - 1, list.currentIndex + step))
                list.positionViewAtIndex(list.currentIndex, ListView.Contain)
                root.selected(conversationModel.chatIdAt(list.currentIndex))
            }
            delegate: Item {
                id: cell
                // The row's values as typed roles: the row's bindings read them without
                // script values, and a reused row gets the new ones at once.
                required property var chatId
                required property string title
                required property url avatarUrl
                required property bool isGroup
                required property bool isSaved
                required property bool showsDot
                required property string timeText
                required property int unread
                required property bool activeDeploy
                required property int backlog
                required property bool agentMark
                required property string secondLine
                required property string buildIcon
                required property string buildText
                required property var buildPercent
                required property bool buildActive
                required property bool buildWaiting
                required property string typingText
                required property string statusText
                required property string preview
                required property bool hasPreview
                required property string posterName
                required property string posterColorKey
                width: ListView.view.width
                implicitHeight: row.implicitHeight + Theme.rowInsetTop + Theme.rowInsetBottom
                height: implicitHeight
                Accessible.role: Accessible.ListItem
                Accessible.name: cell.title

                Rectangle {
                    objectName: "selectionBackground"
                    anchors.fill: parent
                    visible: cell.chatId === root.selection
                    color: Theme.selection
                }
                FocusRing {
                    gap: -3
                    shown: list.activeFocus && cell.ListView.isCurrentItem
                }
                ChatListRow {
                    id: row
                    objectName: "chatRow"
                    x: Theme.rowInsetLeading
                    y: Theme.rowInsetTop
                    width: cell.width - Theme.rowInsetLeading - Theme.rowInsetTrailing
                    title: cell.title
                    avatarUrl: cell.avatarUrl
                    isGroup: cell.isGroup
                    isSaved: cell.isSaved
                    showsDot: cell.showsDot
                    timeText: cell.timeText
                    unread: cell.unread
                    activeDeploy: cell.activeDeploy
                    backlog: cell.backlog
                    agentMark: cell.agentMark
                    secondLine: cell.secondLine
                    buildIcon: cell.buildIcon
                    buildText: cell.buildText
                    buildPercent: cell.buildPercent
                    buildActive: cell.buildActive
                    buildWaiting: cell.buildWaiting
                    typingText: cell.typingText
                    statusText: cell.statusText
                    preview: cell.preview
                    hasPreview: cell.hasPreview
                    posterName: cell.posterName
                    posterColorKey: cell.posterColorKey
                }
                TapHandler {
                    // A held press swallows its tap.
                    property bool held: false
                    longPressThreshold: 0.35
                    onPressedChanged: if (pressed) held = false
                    onTapped: {
                        if (!held && !Store.menuSliding)
                            root.selected(cell.chatId);
                    }
                    onLongPressed: {
                        held = true;
                        conversationModel.startRecording(cell.chatId);
                    }
                }
            }
        }
    }
}
