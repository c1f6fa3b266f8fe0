import QtQuick
import QtQuick.Controls.Basic
import Qt.labs.qmlmodels
import Velloran.Components
import Velloran.Chat

// The history, newest at the bottom: day separators, notes and messages, the
// older-pages spinner on top and the typing row above the bottom anchor.
Item {
    id: area

    required property ChatViewModel vm

    ListView {
        id: list
        objectName: "timelineList"
        anchors.fill: parent
        topMargin: Theme.chatVPad
        bottomMargin: Theme.chatVPad
        spacing: 6
        model: area.vm.timeline
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The newest end stays in view while it is shown.
        property bool followEnd: true

        // The header, footer and rows reach the view through its attached
        // property; the screen's model is read by id (they are built by the view).
        header: Item {
            width: ListView.view.width
            height: spinner.visible ? spinner.height + 16 : 0
            BusyIndicator {
                id: spinner
                objectName: "olderSpinner"
                anchors.centerIn: parent
                visible: area.vm.hasMore // qmllint disable unqualified
                running: visible
                width: 20
                height: 20
            }
        }
        footer: Column {
            width: ListView.view.width
            TypingRow {
                width: parent.width
                line: area.vm.typingLine // qmllint disable unqualified
            }
            Item {
                id: anchorItem
                objectName: "bottomAnchor"
                width: parent.width
                height: 6
            }
        }

        delegate: DelegateChooser {
            role: "kind"
            DelegateChoice {
                roleValue: "day"
                DaySeparator { width: ListView.view.width }
            }
            DelegateChoice {
                roleValue: "note"
                SystemNoteRow { width: ListView.view.width }
            }
            DelegateChoice {
                MessageBubble {
                    width: ListView.view.width
                    vm: area.vm // qmllint disable unqualified
                }
            }
        }

        Component.onCompleted: {
            positionViewAtEnd()
            area.vm.start()
        }
        onMovementStarted: followEnd = false
        onMovementEnded: followEnd = atYEnd
        onContentYChanged: {
            const bottom = contentY + height
            area.vm.atBottom = bottom >= contentHeight + originY - bottomMargin - 6
            if (area.vm.appeared && hasMoreTop && contentY - originY < 40)
                area.vm.loadOlder()
        }
        readonly property bool hasMoreTop: area.vm.hasMore
        onCountChanged: if (followEnd) toEnd.restart()
        onHeightChanged: if (followEnd) toEnd.restart()
        Timer {
            id: toEnd
            interval: 0
            onTriggered: list.positionViewAtEnd()
        }
        Connections {
            target: list.model
            function onRowsInserted(parent: var, first: int, last: int) {
                if (first === 0 && list.atYBeginning && !list.followEnd)
                    list.positionViewAtIndex(last + 1, ListView.Beginning)
            }
        }
        NumberAnimation {
            id: scrollAnim
            target: list
            property: "contentY"
            duration: 250
            easing.type: Easing.InOutQuad
        }
    }

    Connections {
        target: area.vm
        function onAnchorRow(row: int) {
            list.followEnd = false
            list.positionViewAtIndex(row, ListView.Beginning)
        }
        function onScrollTargetChanged() {
            const id = area.vm.scrollTarget
            if (id === undefined || id === null)
                return
            const row = area.vm.timeline.rowForMessage(id)
            area.vm.clearScrollTarget()
            if (row < 0)
                return
            list.followEnd = false
            const from = list.contentY
            list.positionViewAtIndex(row, ListView.Center)
            const to = list.contentY
            list.contentY = from
            scrollAnim.from = from
            scrollAnim.to = to
            scrollAnim.restart()
        }
    }

    JumpToNewestButton {
        objectName: "jumpToNewest"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 14
        anchors.bottomMargin: 10
        shown: !area.vm.atBottom
        onClicked: {
            list.followEnd = true
            list.positionViewAtEnd()
        }
    }
}
