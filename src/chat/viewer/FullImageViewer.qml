import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.Chat

// One image over a black background, zoomed by pinches (Ctrl+wheel and
// Ctrl+= / Ctrl+- stand in for them), panned by dragging; in control mode a
// tap marks a spot and the panel below sends click and type actions to the
// agent. Its texts are French and shown as written. Nothing presents it yet:
// a presenter gives the address, the aspect and removes it on `closed`.
Rectangle {
    id: viewer
    objectName: "fullImageViewer"

    required property url url
    required property real aspect
    property bool startInControl: false
    signal closed()

    readonly property FullImageViewerModel model: vm
    property bool animateReset: false

    implicitWidth: 700
    implicitHeight: 500
    color: "black"
    focus: true

    FullImageViewerModel {
        id: vm
        store: Store
        aspect: viewer.aspect
        control: viewer.startInControl
        areaSize: Qt.size(area.width, area.height)
        onCloseRequested: viewer.closed()
    }

    Keys.onPressed: event => {
        if (!(event.modifiers & Qt.ControlModifier))
            return
        if (event.key === Qt.Key_Equal || event.key === Qt.Key_Plus) {
            vm.pinchFinished(1.25)
            event.accepted = true
        } else if (event.key === Qt.Key_Minus) {
            vm.pinchFinished(0.8)
            event.accepted = true
        }
    }

    // The zoom shown, eased only while the reset button brings it back.
    property real shownScale: vm.effScale
    property real shownX: vm.effOffset.width
    property real shownY: vm.effOffset.height
    Behavior on shownScale { enabled: viewer.animateReset; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Behavior on shownX { enabled: viewer.animateReset; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Behavior on shownY { enabled: viewer.animateReset; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    Timer { id: resetEnd; interval: 200; onTriggered: viewer.animateReset = false }

    Item {
        id: area
        objectName: "viewerImageArea"
        anchors.top: vm.control ? topBar.bottom : parent.top
        anchors.bottom: vm.control ? panel.top : parent.bottom
        anchors.bottomMargin: vm.control ? 12 : 0
        width: parent.width
        clip: true

        RemoteImage {
            id: image
            objectName: "viewerImage"
            x: vm.imageRect.x
            y: vm.imageRect.y
            width: vm.imageRect.width
            height: vm.imageRect.height
            visible: width > 0 && height > 0
            source: viewer.url
            transform: [
                Scale {
                    origin.x: area.width / 2 - image.x
                    origin.y: area.height / 2 - image.y
                    xScale: viewer.shownScale
                    yScale: viewer.shownScale
                },
                Translate { x: viewer.shownX; y: viewer.shownY }
            ]
        }
        ThemedBusyIndicator {
            anchors.centerIn: parent
            color: "white"
            running: visible
            visible: image.visible && image.status === RemoteImage.Loading
        }

        Item {
            id: marker
            objectName: "viewerMarker"
            visible: vm.hasMarker
            width: 54
            height: 54
            x: vm.markerPoint.x - width / 2
            y: vm.markerPoint.y - height / 2
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.18)
                border.color: Theme.red
                border.width: 2
            }
            Icon {
                anchors.centerIn: parent
                name: vm.typeMode ? "keyboard.fill" : "xmark"
                size: 20
                color: Theme.red
            }
        }

        TapHandler {
            onTapped: eventPoint => vm.tap(eventPoint.position)
        }
        DragHandler {
            id: drag
            target: null
            property size last: Qt.size(0, 0)
            onTranslationChanged: {
                last = Qt.size(translation.x, translation.y)
                vm.dragUpdate(last)
            }
            onActiveChanged: if (!active) {
                vm.dragFinished(last)
                last = Qt.size(0, 0)
            }
        }
        PinchHandler {
            id: pinch
            target: null
            property real last: 1
            onActiveScaleChanged: {
                last = activeScale
                vm.pinchUpdate(activeScale)
            }
            onActiveChanged: if (!active) {
                vm.pinchFinished(last)
                last = 1
            }
        }
        WheelHandler {
            target: null
            acceptedModifiers: Qt.ControlModifier
            onWheel: event => vm.pinchFinished(event.angleDelta.y > 0 ? 1.25 : 0.8)
        }
    }

    Row {
        id: topBar
        objectName: "viewerTopBar"
        width: parent.width
        padding: 16
        spacing: 8
        layoutDirection: Qt.LeftToRight

        AbstractButton {
            id: toggle
            objectName: "controlToggle"
            leftPadding: 12
            rightPadding: 12
            topPadding: 7
            bottomPadding: 7
            readonly property string label: vm.control ? "Contrôle ON" : "🎯 Contrôle"
            Accessible.name: label
            background: Rectangle {
                radius: height / 2
                color: vm.control ? Theme.red : Qt.rgba(1, 1, 1, 0.15)
            }
            contentItem: Row {
                spacing: 6
                Icon { name: "scope"; size: 15; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "controlToggleText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: toggle.label
                    font.family: Theme.subheadline.family
                    font.pixelSize: Theme.subheadline.pixelSize
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
            onClicked: vm.toggleControl()
            FocusRing {
                shown: toggle.visualFocus
            }
        }
        Item {
            width: topBar.width - topBar.leftPadding - topBar.rightPadding - toggle.width - closeButton.width
                   - (resetButton.visible ? resetButton.width + topBar.spacing : 0) - 2 * topBar.spacing
            height: 1
        }
        AbstractButton {
            id: resetButton
            objectName: "zoomReset"
            visible: vm.zoomed
            padding: 9
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Zoom 1×"
            background: Rectangle { radius: width / 2; color: Qt.rgba(1, 1, 1, 0.15) }
            contentItem: Icon { name: "arrow.down.right.and.arrow.up.left"; size: 16; color: "white" }
            onClicked: {
                viewer.animateReset = true
                resetEnd.restart()
                vm.resetZoom()
            }
            FocusRing {
                shown: resetButton.visualFocus
            }
        }
        AbstractButton {
            id: closeButton
            objectName: "viewerClose"
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Fermer"
            contentItem: Icon { name: "uim-times-circle"; size: 28; color: Qt.rgba(1, 1, 1, 0.85) }
            onClicked: viewer.closed()
            FocusRing {
                shown: closeButton.visualFocus
            }
        }
    }

    ScreenControlPanel {
        id: panel
        objectName: "screenControlPanel"
        visible: vm.control
        model: vm
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
    }
}
