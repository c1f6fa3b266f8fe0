pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Chat

// An agent session's context window: token count, percent and gauge, with the
// model and effort badge that opens the menu choosing both.
Rectangle {
    id: bar

    required property ChatViewModel vm
    // The menu, made the first time the badge opens it: most screens never do.
    property ThemedMenu prefsMenu: null

    function openPrefs() {
        if (!bar.prefsMenu)
            bar.prefsMenu = prefsMenuComponent.createObject(bar) as ThemedMenu
        bar.prefsMenu.popup(badge, 0, badge.height)
    }

    visible: vm.bars.contextShown
    implicitHeight: visible ? rows.implicitHeight + 8 : 0
    color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.6)

    Column {
        id: rows
        x: 14
        y: 4
        width: bar.width - 28
        spacing: 3
        Item {
            width: rows.width
            height: Math.max(line.implicitHeight, badge.implicitHeight)
            Row {
                id: line
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "gauge.with.dots.needle.33percent"
                    size: 11
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "contextText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Context %1 token").arg(bar.vm.bars.contextText)
                    textFormat: Text.PlainText
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "contextPercent"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("%1%").arg(bar.vm.bars.contextPercent)
                    textFormat: Text.PlainText
                    font.family: Theme.caption2.family
                    font.pixelSize: Theme.caption2.pixelSize
                    font.weight: Font.DemiBold
                    color: bar.vm.bars.contextColor
                }
            }
            CCModelBadge {
                id: badge
                objectName: "modelBadge"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                model: bar.vm.bars.badgeModel
                effort: bar.vm.bars.badgeEffort
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: badge.model
                Accessible.onPressAction: bar.openPrefs()
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.openPrefs()
                }
            }
        }
        Rectangle {
            width: rows.width
            height: 4
            radius: 2
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.18)
            Rectangle {
                objectName: "contextGauge"
                height: parent.height
                radius: 2
                width: Math.max(3, parent.width * bar.vm.bars.contextFraction)
                color: bar.vm.bars.contextColor
            }
        }
    }

    Component {
        id: prefsMenuComponent
        ThemedMenu {
            objectName: "prefsMenu"
            ThemedMenu {
                id: modelMenu
                objectName: "modelMenu"
                title: bar.vm.bars.modelMenuTitle
                Instantiator {
                    model: bar.vm.bars.modelItems
                    delegate: ThemedMenuItem {
                        required property var modelData
                        objectName: "modelItem:" + modelData.value
                        text: modelData.text
                        checkable: true
                        checked: modelData.selected
                        onTriggered: bar.vm.bars.chooseModel(modelData.value)
                    }
                    onObjectAdded: (index, object) => modelMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => modelMenu.removeItem(object)
                }
            }
            ThemedMenu {
                id: effortMenu
                objectName: "effortMenu"
                title: bar.vm.bars.effortMenuTitle
                Instantiator {
                    model: bar.vm.bars.effortItems
                    delegate: ThemedMenuItem {
                        required property var modelData
                        objectName: "effortItem:" + modelData.value
                        text: modelData.text
                        checkable: true
                        checked: modelData.selected
                        onTriggered: bar.vm.bars.chooseEffort(modelData.value)
                    }
                    onObjectAdded: (index, object) => effortMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => effortMenu.removeItem(object)
                }
            }
        }
    }
}
