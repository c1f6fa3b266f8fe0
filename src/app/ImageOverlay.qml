import QtQuick
import QtQuick.Controls
import Velloran.Components

// A picture over the whole window; a click on the backdrop or the close button
// closes it. A picture that cannot load leaves the spinner.
Item {
    id: overlay
    objectName: "imageOverlay"

    // The address stays while the layer fades out after the modal is gone.
    property url source
    Component.onCompleted: source = Store.modalImageUrl
    Connections {
        target: Store
        function onModalChanged() {
            if (Store.modalKind === "image")
                overlay.source = Store.modalImageUrl
        }
    }

    Rectangle {
        objectName: "imageBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.92)
        MouseArea {
            anchors.fill: parent
            onClicked: Store.dismissModal()
        }
    }
    RemoteImage {
        id: image
        objectName: "overlayImage"
        anchors.fill: parent
        anchors.margins: 40
        alignment: Qt.AlignTop | Qt.AlignRight
        fill: false
        cached: false
        failurePanel: false
        source: overlay.source
    }
    ThemedBusyIndicator {
        objectName: "imageSpinner"
        color: "white"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 40
        running: visible
        visible: image.status !== RemoteImage.Ready
    }
    AbstractButton {
        id: focusable1
        objectName: "imageCloseButton"
        anchors.top: parent.top
        anchors.right: parent.right
        padding: 12
        Accessible.name: Texts.l("Close")
        contentItem: Icon {
            name: "uim-times-circle"
            size: 28
            color: Qt.rgba(1, 1, 1, 0.8)
        }
        onClicked: Store.dismissModal()
        FocusRing {
            shown: focusable1.visualFocus
        }
    }
}
