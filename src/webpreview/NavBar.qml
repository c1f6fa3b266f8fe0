import QtQuick
import QtQuick.Templates as T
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

    // An icon button: Space and Return press it, a focus ring shows on Tab.
    component NavButton: T.AbstractButton {
        id: button
        property string iconName
        signal activated()
        implicitWidth: 20
        implicitHeight: 20
        opacity: enabled ? 1 : 0.35
        focusPolicy: Qt.TabFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: iconName
        Accessible.onPressAction: if (enabled) activated()
        Keys.onReturnPressed: activated()
        onClicked: activated()
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: 18
            color: Theme.accentColor
            opacity: button.down ? 0.6 : 1
        }
        FocusRing {
            gap: 1
            shown: button.activeFocus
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
            iconName: "chevron.left"
            enabled: bar.web.canGoBack
            onActivated: bar.web.goBack()
        }
        NavButton {
            objectName: "navForward"
            iconName: "chevron.right"
            enabled: bar.web.canGoForward
            onActivated: bar.web.goForward()
        }
        Item {
            width: 16
            height: 20
            ThemedBusyIndicator {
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
                iconName: "arrow.clockwise"
                visible: !bar.web.isLoading
                onActivated: bar.web.reload()
            }
        }
        Item {
            width: Math.max(8, row.width - x - toggle.width - safari.width - closeButton.width - 3 * row.spacing)
            height: 1
        }
        T.AbstractButton {
            id: toggle
            objectName: "feedbackToggle"
            readonly property color tint: bar.feedbackMode ? Theme.red : Theme.accentColor
            width: toggleRow.implicitWidth
            height: 20
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.name: toggleText.text
            Accessible.onPressAction: bar.toggleFeedback()
            onClicked: bar.toggleFeedback()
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
        }
        NavButton {
            id: safari
            objectName: "openInBrowser"
            iconName: "safari"
            onActivated: bar.openInBrowser()
        }
        NavButton {
            id: closeButton
            objectName: "previewClose"
            iconName: "xmark"
            onActivated: bar.close()
        }
    }
}
