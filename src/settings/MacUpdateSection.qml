import QtQuick
import Velloran.Components
import Velloran.Settings

// The "App updates" section: check for a newer build and install it in place.
// Its state lives in UpdateSectionModel; made anew, it starts at idle.
Column {
    id: section
    objectName: "macUpdateSection"

    readonly property UpdateSectionModel model: UpdateSectionModel {}
    readonly property string phase: model.phase

    spacing: 10

    // idle, checking: the check button (a spinner after it while checking) and the caption.
    Row {
        visible: section.phase === "idle" || section.phase === "checking"
        spacing: 8
        ThemedButton {
            objectName: "checkForUpdatesButton"
            kind: ThemedButton.Accent
            text: Texts.l("Check for updates")
            font: Theme.callout
            enabled: section.phase === "idle"
            onClicked: section.model.check()
        }
        ThemedBusyIndicator {
            objectName: "checkSpinner"
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            running: visible
            visible: section.phase === "checking"
        }
    }
    Text {
        objectName: "updateCaption"
        visible: section.phase === "idle" || section.phase === "checking"
        width: section.width
        text: section.model.caption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.secondaryText
    }

    // upToDate, available, failed: the result label.
    Row {
        visible: section.phase === "upToDate" || section.phase === "available" || section.phase === "failed"
        spacing: 6
        Icon {
            objectName: "resultIcon"
            anchors.verticalCenter: parent.verticalCenter
            size: 16
            name: section.phase === "upToDate" ? "checkmark.circle.fill"
                : section.phase === "available" ? "sparkles" : "exclamationmark.triangle.fill"
            color: resultText.color
        }
        Text {
            id: resultText
            objectName: "resultText"
            anchors.verticalCenter: parent.verticalCenter
            text: section.model.text
            textFormat: Text.PlainText
            font: Theme.callout
            color: section.phase === "upToDate" ? Theme.greenText
                 : section.phase === "failed" ? Theme.orangeText : Theme.text
        }
    }

    ThemedButton {
        objectName: "checkAgainButton"
        kind: ThemedButton.Accent
        visible: section.phase === "upToDate" || section.phase === "failed"
        text: section.phase === "failed" ? Texts.l("Try again") : Texts.l("Check again")
        font: Theme.callout
        onClicked: section.model.check()
    }

    // available: the prominent install button and what it does.
    ThemedButton {
        id: installButton
        objectName: "installButton"
        kind: ThemedButton.Accent
        visible: section.phase === "available"
        text: Texts.l("Install and relaunch")
        font: Theme.headline
        onClicked: section.model.install()
    }
    Text {
        objectName: "offerCaption"
        visible: section.phase === "available"
        width: section.width
        text: Texts.l("The app quits, updates itself and reopens — takes a few seconds.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.secondaryText
    }

    // working: a spinner beside the phase's text.
    Row {
        visible: section.phase === "working"
        spacing: 8
        ThemedBusyIndicator {
            objectName: "workingSpinner"
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            running: visible
            visible: section.phase === "working"
        }
        Text {
            objectName: "workingText"
            anchors.verticalCenter: parent.verticalCenter
            text: section.model.text
            textFormat: Text.PlainText
            font: Theme.callout
            color: Theme.text
        }
    }
}
