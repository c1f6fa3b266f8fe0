import QtQuick
import Velloran.Components
import Velloran.WebPreview

// A website beside the conversation: the page in a device frame at the
// chosen size, the navigation bar on top, the device bar at the bottom, and
// in feedback mode the remarks floating over the device. The one web view
// lives as long as the sheet; device changes only resize and redraw.
Item {
    id: sheet
    objectName: "webPreviewSheet"

    property url url
    property string name
    property double chatId: 0
    // Accepted for the conversation screen; nothing depends on it.
    property bool embedded: true
    signal closed()

    readonly property string navigationTitle: webCtl.pageTitle !== "" ? webCtl.pageTitle : name
    property devicePreset preset: DeviceCatalog.initialPreset
    readonly property string deviceClass: DeviceCatalog.classOf(preset)
    property var lastVariant: ({})
    property bool feedbackMode: false
    readonly property WebController controller: webCtl
    readonly property FeedbackModel feedback: remarks
    // The device fits above the feedback bar that floats over the area's bottom,
    // so the remark list never covers the frame.
    readonly property real deviceRoom: Math.max(0, area.height - (sheet.feedbackMode ? feedbackBar.height : 0))
    readonly property real scale_: FrameGeometry.fitScale(device.frameSize, Qt.size(area.width, sheet.deviceRoom))

    function close() {
        closed()
    }
    function choose(p: devicePreset) {
        preset = p
        const m = Object.assign({}, lastVariant)
        m[DeviceCatalog.classOf(p)] = p
        lastVariant = m
    }

    // The preview takes the keyboard as it shows (once it is in the window: it
    // is made before its slot is placed), as the docked settings do; Escape
    // that no control inside took closes it.
    readonly property bool inWindow: Window.window !== null
    onInWindowChanged: if (inWindow) sheet.forceActiveFocus()
    Component.onCompleted: if (inWindow) sheet.forceActiveFocus()
    SheetKeys {
        target: sheet
        handlesEscape: true
        onEscapePressed: sheet.close()
    }

    WebController {
        id: webCtl
    }
    FeedbackModel {
        id: remarks
        store: Store
        controller: webCtl
        name: sheet.name
        chatId: sheet.chatId
        onSent: sheet.close()
    }
    NavBar {
        id: navBar
        objectName: "navBar"
        width: parent.width
        web: webCtl
        feedbackMode: sheet.feedbackMode
        onToggleFeedback: {
            sheet.feedbackMode = !sheet.feedbackMode
            webCtl.setFeedback(sheet.feedbackMode)
        }
        onOpenInBrowser: webCtl.openInBrowser(sheet.url)
        onClose: sheet.close()
    }

    // The device area.
    Rectangle {
        id: area
        objectName: "deviceArea"
        anchors.top: navBar.bottom
        anchors.bottom: sheet.feedbackMode ? parent.bottom : variantBar.top
        width: parent.width
        color: Qt.rgba(Theme.systemGray.r, Theme.systemGray.g, Theme.systemGray.b, 0.12)
        clip: true

        // Where the web engine cannot start (the root user with its sandbox
        // on), the reason in place of the device.
        Text {
            objectName: "previewBlocked"
            visible: webCtl.blockedText !== ""
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            text: webCtl.blockedText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.body
            color: Theme.secondaryText
        }

        Item {
            id: wrapper
            objectName: "deviceWrapper"
            visible: webCtl.blockedText === ""
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.round((sheet.deviceRoom - height) / 2)
            width: device.frameSize.width * sheet.scale_
            height: device.frameSize.height * sheet.scale_

            DeviceFrame {
                id: device
                objectName: "deviceFrame"
                anchors.centerIn: parent
                preset: sheet.preset
                scale: sheet.scale_

                // The page, loaded with the sheet: the web engine starts with the first preview.
                Loader {
                    id: pageLoader
                    width: sheet.preset.width
                    height: sheet.preset.height
                    Component.onCompleted: if (webCtl.blockedText === "")
                                               setSource(Qt.resolvedUrl("PageView.qml"),
                                                         {controller: webCtl, startUrl: sheet.url})
                }
            }
        }
    }

    FeedbackBar {
        id: feedbackBar
        objectName: "feedbackBar"
        visible: sheet.feedbackMode
        anchors.bottom: parent.bottom
        width: parent.width
        feedback: remarks
    }

    VariantBar {
        id: variantBar
        objectName: "variantBar"
        visible: !sheet.feedbackMode
        anchors.bottom: parent.bottom
        width: parent.width
        preset: sheet.preset
        lastVariant: sheet.lastVariant
        onChoose: p => sheet.choose(p)
    }

    RemarkDialog {
        feedback: remarks
    }
}
