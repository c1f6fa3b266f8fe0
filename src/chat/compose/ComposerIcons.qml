import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Velloran.Components
import Velloran.Chat

// The icon row beside the field: attach (or the upload spinner), reset
// context, health checks and the Mac screenshot request.
Row {
    id: icons

    required property ChatViewModel vm
    readonly property ComposeController compose: vm.compose
    readonly property bool busy: vm.composeState.uploadingMedia || vm.composeState.readingFiles
    property alias mediaDialog: mediaPicker
    property alias fileDialog: filePicker

    spacing: Theme.composeIconGap

    ThemedBusyIndicator {
        objectName: "uploadSpinner"
        visible: icons.busy
        running: visible
        width: 28
        height: 30
        padding: 4
    }

    Item {
        objectName: "attachImageButton"
        visible: !icons.busy
        width: 28
        height: 28
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            name: "photo"
            size: 18
            color: Theme.secondaryText
        }
        MouseArea {
            id: mediaArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: mediaPicker.open()
        }
        ThemedToolTip {
            visible: mediaArea.containsMouse
            text: qsTr("Image / Video")
            delay: 600
        }
    }
    Item {
        objectName: "attachFileButton"
        visible: !icons.busy
        width: 28
        height: 28
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            name: "paperclip"
            size: 18
            color: Theme.secondaryText
        }
        MouseArea {
            id: fileArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: filePicker.open()
        }
        ThemedToolTip {
            visible: fileArea.containsMouse
            text: qsTr("File")
            delay: 600
        }
    }
    Item {
        objectName: "resetContextButton"
        visible: icons.compose.showReset
        width: 30
        height: 30
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            name: "eraser"
            size: 18
            color: Theme.secondaryText
        }
        MouseArea {
            id: resetArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: icons.vm.composeState.showClearConfirm = true
        }
        ThemedToolTip {
            visible: resetArea.containsMouse
            text: qsTr("Reset context")
            delay: 600
        }
    }
    HealthMenu {
        objectName: "healthButton"
        visible: icons.compose.showHealth
        anchors.verticalCenter: parent.verticalCenter
        compose: icons.compose
    }
    Item {
        objectName: "screenshotButton"
        visible: icons.compose.showScreenshot
        width: 30
        height: 30
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            name: "camera.viewfinder"
            size: 19
            color: Theme.secondaryText
        }
        MouseArea {
            id: shotArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: icons.compose.requestScreenshot()
        }
        ThemedToolTip {
            visible: shotArea.containsMouse
            text: qsTr("Screenshot the Mac")
            delay: 600
        }
    }

    ThemedFileDialog {
        id: mediaPicker
        objectName: "mediaPicker"
        forPictures: true
        // Qt's own dialog is drawn in this window: it is found here, not at creation
        // (when the bar may not be in a window yet, and the dialog would never open).
        parentWindow: icons.Window.window
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Images and videos (*.jpg *.jpeg *.png *.heic *.gif *.mp4 *.mov *.m4v)", "All files (*)"]
        onAccepted: icons.compose.pickedMedia(selectedFiles)
    }
    ThemedFileDialog {
        id: filePicker
        objectName: "filePicker"
        parentWindow: icons.Window.window
        fileMode: FileDialog.OpenFiles
        nameFilters: ["All files (*)"]
        onAccepted: icons.compose.pickedFiles(selectedFiles)
    }
}
