pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App
import Velloran.Settings

// The one window: the menu, the content (rebuilt when the language changes),
// the recording layer over everything, and the alerts.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Velloran"
    width: 1000
    height: 700
    minimumWidth: 720
    minimumHeight: 460
    visible: true

    Component.onCompleted: Theme.applyPalette(window)

    Binding { target: Theme; property: "accent"; value: Store.accent }
    Binding { target: Theme; property: "design"; value: Store.design }

    Item {
        id: client
        anchors.fill: parent

        MenuBar {
            id: menu
            objectName: "menuBar"
            width: parent.width
            Menu {
                title: "Velloran"
                MenuItem {
                    objectName: "checkForUpdatesItem"
                    enabled: !updateAlert.opened
                    // Looked up again when the language changes (the menu is not rebuilt).
                    text: {
                        Store.language
                        return Texts.l("Check for updates…")
                    }
                    onTriggered: AppController.checkForUpdates()
                }
            }
        }

        // The content, built anew for every language so each text is looked up again.
        Repeater {
            model: [Store.language]
            delegate: RootView {
                y: menu.height
                width: client.width
                height: client.height - menu.height
            }
        }

        RecordingLayer {
            anchors.fill: parent
            z: 40
        }
    }

    CrashReportDialog {}
    KeyringNotice {}
    JoinLinkDialog {}
    UpdateAlertDialog {
        id: updateAlert
        blocked: AppController.currentAlert !== ""
    }
}
