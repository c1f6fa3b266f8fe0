import QtQuick
import QtQuick.Controls.Basic
import Velloran.Components
import Velloran.WebPreview

// Back, forward, reload, the feedback toggle, open in browser and close.
Rectangle {
    id: bar

    required property WebController web
    required property bool feedbackMode
    signal toggleFeedback()
    signal openInBrowser()
    signal close()

    implicitHeight: row.implicitHeight + 16
    color: Theme.material

    component NavButton: Item {
        id: button
        property string icon
        signal activated()
        implicitWidth: 20
        implicitHeight: 20
        opacity: enabled ? 1 : 0.35
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: icon
        Accessible.onPressAction: if (enabled) activated()
        Keys.onSpacePressed: activated()
        Keys.onReturnPressed: activated()
        Icon {
            anchors.centerIn: parent
            name: button.icon
            size: 18
            color: Theme.accentColor
        }
        FocusRing {
            gap: 1
            shown: button.activeFocus
        }
        TapHandler {
            enabled: button.enabled
            onTapped: button.activated()
        }
    }

    Row {
        id: row
        x: 14
        y: 8
        width: parent.width - 28
        spacing: 12

        NavButton {
            objectName: "navBack"
            icon: "chevron.left"
            enabled: bar.web.canGoBack
            onActivated: bar.web.goBack()
        }
        NavButton {
            objectName: "navForward"
            icon: "chevron.right"
            enabled: bar.web.canGoForward
            onActivated: bar.web.goForward()
        }
        Item {
            width: 16
            height: 20
            BusyIndicator {
                objectName: "navSpinner"
                anchors.centerIn: parent
                width: 16
                height: 16
                padding: 0
                visible: bar.web.isLoading
                running: visible
            }
            NavButton {
                objectName: "navReload"
                anchors.centerIn: parent
                width: 16
                icon: "arrow.clockwise"
                visible: !bar.web.isLoading
                onActivated: bar.web.reload()
            }
        }
        Item {
            width: Math.max(8, row.width - x - toggle.width - safari.width - closeButton.width - 3 * row.spacing)
            height: 1
        }
        Item {
            id: toggle
            objectName: "feedbackToggle"
            readonly property color tint: bar.feedbackMode ? Theme.red : Theme.accentColor
            width: toggleRow.implicitWidth
            height: 20
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: toggleText.text
            Accessible.onPressAction: bar.toggleFeedback()
            Keys.onSpacePressed: bar.toggleFeedback()
            Keys.onReturnPressed: bar.toggleFeedback()
            FocusRing {
                gap: 3
                shown: toggle.activeFocus
            }
            Row {
                id: toggleRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "scope"
                    size: 16
                    color: toggle.tint
                }
                Text {
                    id: toggleText
                    objectName: "feedbackToggleText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Feedback")
                    font.family: Theme.footnote.family
                    font.pixelSize: Theme.footnote.pixelSize
                    font.weight: Font.DemiBold
                    color: toggle.tint
                }
            }
            TapHandler {
                onTapped: bar.toggleFeedback()
            }
        }
        NavButton {
            id: safari
            objectName: "openInBrowser"
            icon: "safari"
            onActivated: bar.openInBrowser()
        }
        NavButton {
            id: closeButton
            objectName: "previewClose"
            icon: "xmark"
            onActivated: bar.close()
        }
    }
}
