import QtQuick
import QtWebEngine
import QtWebChannel
import Velloran.WebPreview

// The preview's one web view, with the page script, the "vl" bridge over the
// web channel, and its load events relayed to the controller. No error page,
// no JavaScript dialogs; new windows and downloads are not accepted, and links
// of schemes the engine does not know never reach the desktop's opener.
//
// The page script, the bridge and the channel live in the application's own
// script world: the page shares the document with them but none of their
// variables, so its scripts can neither post to the bridge nor switch the mode.
WebEngineView {
    id: page
    objectName: "previewWeb"

    required property WebController controller
    required property url startUrl

    // Tab stays in the preview's bars: inside the page it would move among the
    // page's links and never come out. A click gives the page the keyboard.
    // (The engine puts an item of its own inside the view for the page.)
    activeFocusOnTab: false
    onChildrenChanged: {
        for (let i = 0; i < page.children.length; ++i)
            page.children[i].activeFocusOnTab = false
    }
    webChannel: channel
    settings.errorPageEnabled: false
    settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes

    WebChannel {
        id: channel
    }

    onLoadingChanged: info => {
        if (info.status === WebEngineView.LoadStartedStatus)
            controller.loadStarted()
        else if (info.status === WebEngineView.LoadSucceededStatus)
            controller.loadSucceeded()
        else
            controller.loadEnded()
    }
    onUrlChanged: controller.syncNav()
    onTitleChanged: controller.syncNav()
    onCanGoBackChanged: controller.syncNav()
    onCanGoForwardChanged: controller.syncNav()
    onJavaScriptDialogRequested: request => {
        request.accepted = true
        request.dialogReject()
    }

    // The scripts and the channel are in place before the first load.
    Component.onCompleted: {
        page.webChannelWorld = WebEngineScript.ApplicationWorld
        const bridge = WebEngine.script()
        bridge.name = "vlbridge"
        bridge.sourceCode = controller.bridgeJS
        bridge.injectionPoint = WebEngineScript.DocumentCreation
        bridge.worldId = WebEngineScript.ApplicationWorld
        bridge.runsOnSubFrames = false
        const script = WebEngine.script()
        script.name = "vlpage"
        script.sourceCode = controller.injectedJS
        script.injectionPoint = WebEngineScript.DocumentReady
        script.worldId = WebEngineScript.ApplicationWorld
        script.runsOnSubFrames = false
        userScripts.insert([bridge, script])
        channel.registerObject("vl", controller.bridge)
        controller.view = page
        url = startUrl
    }
}
