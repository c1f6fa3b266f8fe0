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
    // Shown by the app once it has the place and size it was left with.
    visible: false

    Component.onCompleted: Theme.applyPalette(window)

    Binding { target: Theme; property: "accent"; value: Store.accent }
    Binding { target: Theme; property: "design"; value: Store.design }

    // Ctrl+Q quits from any window of the app, sheets and alerts open or not, as the
    // menu's Quit does.
    Shortcut {
        id: quitKey
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Item {
        id: client
        anchors.fill: parent

        ThemedMenuBar {
            id: menu
            objectName: "menuBar"
            width: parent.width
            ThemedMenu {
                title: "Velloran"
                ThemedMenuItem {
                    objectName: "checkForUpdatesItem"
                    enabled: !(updateAlert.item && updateAlert.item.dialog.opened)
                    // Looked up again when the language changes (the menu is not rebuilt).
                    text: {
                        Store.language
                        return Texts.l("Check for updates…")
                    }
                    onTriggered: AppController.checkForUpdates()
                }
                ThemedMenuSeparator {}
                ThemedMenuItem {
                    objectName: "quitItem"
                    text: {
                        Store.language
                        return Texts.l("Quit Velloran")
                    }
                    shortcutText: quitKey.nativeText
                    onTriggered: Qt.quit()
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

    // The alerts are made the first time one is wanted and kept from then on
    // (a start without them holds none of their objects). A Loader loads items
    // only, so each dialog sits in an empty one; and it makes them in a context
    // of its own, which is why this file does not bind its components.
    Loader {
        active: AppController.currentAlert === "crash" || status === Loader.Ready
        sourceComponent: Item { CrashReportDialog {} }
    }
    Loader {
        active: AppController.currentAlert === "keyring" || status === Loader.Ready
        sourceComponent: Item { KeyringNotice {} }
    }
    Loader {
        active: AppController.currentAlert === "join" || status === Loader.Ready
        sourceComponent: Item { JoinLinkDialog {} }
    }
    Loader {
        id: updateAlert
        active: QmlAlertPresenter.pending || status === Loader.Ready
        sourceComponent: Item {
            property alias dialog: dialog
            UpdateAlertDialog {
                id: dialog
                blocked: AppController.currentAlert !== ""
            }
        }
    }
}
