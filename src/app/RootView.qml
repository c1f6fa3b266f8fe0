import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App
import Velloran.SignIn

// The window's content: the sign-in gate, the error bar, the overlay layers
// and the sheets.
Item {
    id: root
    objectName: "rootView"

    RootViewModel {
        id: shellVm
        objectName: "rootViewModel"
        store: Store
    }

    Component.onCompleted: AppController.contentBuilt()

    readonly property bool signedIn: Store.token !== undefined
    // The main window's section screen shows the error itself (the Profile tab's editor).
    readonly property bool sectionShowsOwnError: root.signedIn && shellVm.sectionShowsOwnError

    // Layer 0: the sign-in screen or the main window.
    // The main window gets the shell's view model as it is made (a required property).
    // The error bar takes its own room at the top: the content starts below it, so
    // it never lies over a title.
    Loader {
        id: gate
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: errorBar.visible ? errorBar.bottom : parent.top
        function build() {
            if (root.signedIn) {
                sourceComponent = null
                setSource("MainWindow.qml", { vm: shellVm })
            } else {
                source = ""
                sourceComponent = loginView
            }
        }
        Component.onCompleted: build()
    }
    onSignedInChanged: {
        gate.build()
        joinPrompt.build()
    }
    Component {
        id: loginView
        LoginView {
            objectName: "loginView"
            focus: true
        }
    }

    ErrorBar {
        id: errorBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 25
        shown: root.signedIn && Store.lastError !== undefined && !shellVm.joinPromptShown && shellVm.sheetKind !== "newChat"
               && !root.sectionShowsOwnError
    }

    // Layer 29: the full-window image.
    FadeLayer {
        objectName: "imageLayer"
        anchors.fill: parent
        z: 29
        wanted: Store.modalKind === "image"
        fadeIn: 150
        fadeOut: 150
        easing: Easing.OutQuad
        sourceComponent: ImageOverlay {}
    }

    // Layer 30: the in-app banner.
    BannerCard {
        z: 30
        vm: shellVm
        anchors.left: parent.left
        anchors.right: parent.right
    }

    // Layer 35: the toast; clicks pass through it.
    FadeLayer {
        objectName: "toastLayer"
        anchors.fill: parent
        z: 35
        enabled: false
        wanted: Store.toast !== undefined
        fadeIn: 200
        fadeOut: 200
        sourceComponent: Toast {}
    }

    // Sheets.
    Popup {
        id: newChatSheet
        objectName: "newChatSheet"
        readonly property bool wanted: shellVm.sheetKind === "newChat"
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Bound to the theme: an open sheet follows a change of design at once.
        background: Rectangle {
            color: Theme.sheetBackground
            border.color: Theme.sheetEdge
        }
        Overlay.modal: ContentDimming {
            content: root // qmllint disable unqualified
        }
        onWantedChanged: wanted ? open() : close()
        Component.onCompleted: if (wanted) open()
        onClosed: shellVm.dismissSheet()
        // The keyboard comes back to the sheet when an alert over it closes.
        focus: true
        // The sheets load from their files with their first opening: the sign-in
        // window builds none of their types (nor the invite field's file dialog,
        // whose module then stays unloaded).
        contentItem: Loader {
            active: newChatSheet.visible
            Component.onCompleted: setSource("qrc:/Velloran/NewChat/NewChatSheet.qml", { focus: true })
        }
        Connections {
            target: (newChatSheet.contentItem as Loader)?.item ?? null
            function onFinished() { shellVm.dismissSheet() }
        }
    }
    // The new agent-conversation sheet.
    Popup {
        id: newAIChatSheet
        objectName: "newAIChatSheet"
        readonly property bool wanted: shellVm.sheetKind === "newAIChat"
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Bound to the theme: an open sheet follows a change of design at once.
        background: Rectangle {
            color: Theme.sheetBackground
            border.color: Theme.sheetEdge
        }
        Overlay.modal: ContentDimming {
            content: root // qmllint disable unqualified
        }
        onWantedChanged: wanted ? open() : close()
        Component.onCompleted: if (wanted) open()
        onClosed: shellVm.dismissSheet()
        focus: true
        contentItem: Loader {
            active: newAIChatSheet.visible
            focus: true
            Component.onCompleted: setSource("qrc:/Velloran/NewChat/NewAIChatSheet.qml", { focus: true })
        }
        Connections {
            target: (newAIChatSheet.contentItem as Loader)?.item ?? null
            function onFinished() { shellVm.dismissSheet() }
        }
    }
    Popup {
        id: profileSheet
        objectName: "profileSheet"
        readonly property bool wanted: shellVm.profileShown
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Bound to the theme: an open sheet follows a change of design at once.
        background: Rectangle {
            color: Theme.sheetBackground
            border.color: Theme.sheetEdge
        }
        Overlay.modal: ContentDimming {
            content: root // qmllint disable unqualified
        }
        onWantedChanged: wanted ? open() : close()
        Component.onCompleted: if (wanted) open()
        onClosed: shellVm.dismissProfile()
        // Escape reaches the popup at once.
        focus: true
        // A new sheet for every opening: its own copy of the user, one load.
        contentItem: Loader {
            active: profileSheet.visible
            focus: true
            Component.onCompleted: setSource("qrc:/Velloran/Profile/UserProfileSheet.qml", { focus: true })
        }
    }
    // The join prompt concerns a signed-in account only: made from its file at the
    // sign-in, so the sign-in window builds none of its types (nor the invite
    // field's file dialog, whose module then stays unloaded).
    Loader {
        id: joinPrompt
        function build() {
            if (root.signedIn)
                setSource("JoinCodePrompt.qml", { vm: shellVm, parent: root })
            else
                source = ""
        }
        Component.onCompleted: build()
    }
}
