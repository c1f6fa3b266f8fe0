pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The people screen: the header, then the other users with a search field
// beside a map of those whose position is known. A click on a row or a marker
// opens the direct conversation.
AppBackground {
    id: screen
    objectName: "peopleModule"

    readonly property PeopleModel people: PeopleModel { store: Store }
    readonly property LocatedModel located: LocatedModel { store: Store }

    ModuleHeader {
        id: header
        objectName: "peopleHeader"
        width: parent.width
        title: "People"
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
    SplitListMap {
        objectName: "peopleSplit"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        list: ColumnLayout {
            objectName: "contactsColumn"
            anchors.fill: parent
            spacing: 0
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 12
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
                        objectName: "peopleSearch"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Search people")
                        Accessible.name: qsTr("Search people")
                        placeholderTextColor: Theme.secondaryText
                        color: Theme.text
                        font: Theme.body
                        framed: false
                        padding: 0
                        text: screen.people.search
                        onTextChanged: screen.people.search = text
                    }
                }
            }
            ListView {
                objectName: "peopleList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Rows scrolled out are handed to the rows scrolling in.
                reuseItems: true
                model: screen.people
                ScrollBar.vertical: ThemedScrollBar {}
                delegate: PersonRow {
                    id: person
                    width: ListView.view.width
                    onClicked: screen.people.openConversation(person.userId)
                }
            }
        }
        // Built anew, on the current region, when the number of markers changes:
        // the one-element model changes with the count.
        map: Repeater {
            objectName: "peopleMapHolder"
            model: [screen.located.count]
            PeopleMapView {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                located: screen.located
                onMarkerClicked: userId => screen.located.openConversation(userId)
            }
        }
    }
}
