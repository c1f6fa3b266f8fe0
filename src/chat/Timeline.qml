import QtQuick
import Qt.labs.qmlmodels
import Velloran.Components
import Velloran.Chat

// The history, newest at the bottom: day separators, notes and messages, the
// older-pages spinner on top and the typing row above the bottom anchor.
//
// Scrolling: the view follows the newest end while the anchor was in view at
// the last scroll the user or the screen made; otherwise the first message row
// in view keeps its place through any change of rows. Each change is settled
// as soon as the view has it: the model's rows once every row signal of a
// change is out, the typing row and the view's own size when they change; the
// layout is forced first, so no frame decides where the view ends up. Only a
// scroll lets the end go: the view's own moves (a row laid out at another
// height, a bar's coming or going) never do.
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

        // The newest end is followed: the anchor was in view at the last scroll.
        property bool followEnd: true
        // Rows are changing or being settled: the view's moves are not the user's.
        property bool settling: false
        // The first message row in view when the rows began to change, {id,
        // offset from the view's top}.
        property var keep: null
        property bool ready: false
        // The message a scroll animation brings to the centre, and the corrections made
        // so far: the rows it passes are laid out only on the way, so their real heights
        // move the target, and the move is corrected at its end.
        property var scrollTargetId: undefined
        property int scrollFixes: 0
        function centreTo(id: var): bool {
            const row = area.vm.timeline.rowForMessage(id)
            if (row < 0)
                return false
            list.forceLayout()
            const from = list.contentY
            list.positionViewAtIndex(row, ListView.Center)
            const to = list.contentY
            list.contentY = from
            if (Math.abs(to - from) < 1)
                return false
            scrollAnim.from = from
            scrollAnim.to = to
            scrollAnim.duration = list.scrollFixes === 0 ? 250 : 150
            scrollAnim.restart()
            return true
        }
        // The view has its real size: before, where its end lies means nothing
        // (the window gives the screen its size after creating it).
        readonly property bool sized: width > 0 && height > 0

        // The 6-point anchor at the bottom of the footer meets the visible area.
        readonly property bool anchorInView: endInView()

        function endInView(): bool {
            const bottom = footerItem ? footerItem.y + footerItem.height : originY + contentHeight
            return bottom - 6 < contentY + height && bottom > contentY
        }

        // Notes the first message row in view before rows change under it.
        function remember() {
            settling = true
            lateSettle.restart()  // in case no settling signal follows
            if (!ready || !sized || keep !== null || !area.vm.timeline)
                return
            forceLayout()
            const x = contentX + width / 2
            let y = contentY
            while (y < contentY + height) {
                const row = indexAt(x, y)
                const item = row >= 0 ? itemAtIndex(row) : null
                if (!item) {
                    y += 2  // the spinner or the space between rows
                    continue
                }
                const id = area.vm.timeline.messageIdAt(row)
                if (id !== 0) {
                    keep = { id: id, offset: item.y - contentY }
                    return
                }
                y = item.y + item.height + 1
            }
        }

        // Lays the change out, puts the kept row back in its place, then brings
        // the followed end back into view.
        function settle() {
            lateSettle.stop()
            if (!ready || !sized || !area.vm.timeline)
                return
            settling = true
            forceLayout()
            const kept = keep
            keep = null
            const row = kept !== null ? area.vm.timeline.rowForMessage(kept.id) : -1
            if (row >= 0) {
                let item = itemAtIndex(row)
                if (!item) {
                    positionViewAtIndex(row, ListView.Beginning)
                    item = itemAtIndex(row)
                }
                if (item) {
                    const top = originY - topMargin
                    const bottom = Math.max(top, originY + contentHeight + bottomMargin - height)
                    contentY = Math.min(bottom, Math.max(top, item.y - kept.offset))
                }
            }
            const user = moving || scrollAnim.running
            if (followEnd && !user && !endInView())
                positionViewAtEnd()
            settling = false
            // A followed end stays followed, also where the rows' real heights put
            // it a little past the place first laid out; an end come into view is
            // followed again.
            if (!user && !followEnd)
                followEnd = endInView()
        }

        // Brings the newest end into view and follows it from now on.
        function toEnd() {
            scrollTargetId = undefined
            scrollAnim.stop()
            cancelFlick()
            keep = null
            forceLayout()
            positionViewAtEnd()
            followEnd = true
        }

        // The header, footer and rows reach the view through its attached
        // property; the screen's model is read by id (they are built by the view).
        header: Item {
            id: olderHeader
            width: ListView.view.width
            height: spinner.visible ? spinner.height + 16 : 0
            ThemedBusyIndicator {
                id: spinner
                objectName: "olderSpinner"
                anchors.centerIn: parent
                visible: area.vm.hasMore // qmllint disable unqualified
                // Spins only while scrolled into view: a spinner out of sight would
                // still have the whole window drawn again on every frame.
                running: visible && olderHeader.y + olderHeader.height > olderHeader.ListView.view.contentY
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
            ready = true
            positionViewAtEnd()
            area.vm.start()
        }
        onContentYChanged: {
            // The user's scroll decides whether the end is followed. The view's own
            // moves do not: a row laid out at another height moves the content in
            // the middle of a layout, before the footer has its new place, so the
            // end may look out of view for that moment. A followed end is brought
            // back once the layout is done.
            if (!settling && !scrollAnim.running && sized) {
                if (moving)
                    followEnd = endInView()
                else if (followEnd)
                    lateSettle.restart()
            }
            if (area.vm.appeared && area.vm.hasMore && contentY - originY < 40)
                area.vm.loadOlder()
        }
        onMovementEnded: if (!settling) followEnd = endInView()
        onHeightChanged: settle()
        onSizedChanged: settle()
        // Rows that change their own height (a picture's size, a wrapped line)
        // are laid out by the view on its own: settled right after.
        onContentHeightChanged: if (followEnd && !settling) lateSettle.restart()
        Timer {
            id: lateSettle
            interval: 0
            onTriggered: list.settle()
        }
        Connections {
            target: list.footerItem
            function onHeightChanged() { list.settle() }
        }
        Connections {
            target: list.model
            function onRowsAboutToBeInserted() { list.remember() }
            function onRowsAboutToBeRemoved() { list.remember() }
            function onRowsAboutToBeMoved() { list.remember() }
            function onModelAboutToBeReset() { list.remember() }
            function onRowsSettled() { list.settle() }
        }
        NumberAnimation {
            id: scrollAnim
            target: list
            property: "contentY"
            duration: 250
            easing.type: Easing.InOutQuad
            onStopped: list.followEnd = list.endInView()
            onFinished: {
                if (list.scrollTargetId === undefined)
                    return
                // Laid out now: the rows passed moved the target; a few corrections at most.
                if (list.scrollFixes < 3) {
                    list.scrollFixes += 1
                    if (list.centreTo(list.scrollTargetId))
                        return
                }
                list.scrollTargetId = undefined
                list.followEnd = list.endInView()
            }
        }
    }

    // Reported while the end is followed and a change waits to be settled too,
    // so the button does not flash up between a new row and its settling.
    Binding {
        target: area.vm
        property: "atBottom"
        value: list.anchorInView || (list.followEnd && (list.settling || lateSettle.running))
    }

    Connections {
        target: area.vm
        function onAnchorRow(row: int) {
            list.scrollTargetId = undefined
            scrollAnim.stop()
            list.cancelFlick()
            list.keep = null
            list.forceLayout()
            list.positionViewAtIndex(row, ListView.Beginning)
            list.followEnd = list.endInView()
        }
        function onScrollTargetChanged() {
            const id = area.vm.scrollTarget
            if (id === undefined || id === null)
                return
            area.vm.clearScrollTarget()
            if (area.vm.timeline.rowForMessage(id) < 0)
                return
            list.cancelFlick()
            list.keep = null
            list.followEnd = false
            list.scrollTargetId = id
            list.scrollFixes = 0
            if (!list.centreTo(id))
                list.scrollTargetId = undefined
        }
    }

    JumpToNewestButton {
        objectName: "jumpToNewest"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 14
        anchors.bottomMargin: 10
        shown: !area.vm.atBottom
        onClicked: list.toEnd()
    }
}
