import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// The app's button in four kinds: Accent (white on the accent colour, a
// sheet's default action), Plain (text on the control fill), Link (accent
// text, no fill) and Destructive (white on red, a confirmation that deletes
// or restarts). Hovered, pressed, disabled and keyboard-focused states show
// in both designs. Space, and Return while the focus ring shows (see
// ControlsStyle), press the focused button; a sheet presses its default one
// on Return through activate(). The button draws its own focus ring around
// whatever background it is given, so a faint or replaced background never
// dims or drops it.
T.Button {
    id: control

    enum Kind { Plain, Accent, Link, Destructive }

    property int kind: ThemedButton.Plain
    // An icon name drawn before the label, in the label's colour.
    property string symbol
    property real symbolSize: 14
    // The background's object name (tests find a button's fill by it).
    property string backgroundName
    // Space between the background and the focus ring (0 where buttons touch).
    property real ringGap: 2
    // The label's colour: white on a fill, else the accent (links) or the text colour.
    property color labelColor: filled ? "white" : kind === ThemedButton.Link ? Theme.accentText : Theme.text
    readonly property bool filled: kind === ThemedButton.Accent || kind === ThemedButton.Destructive
    readonly property color fillColor: kind === ThemedButton.Accent ? Theme.accentColor
                                     : kind === ThemedButton.Destructive ? Theme.red
                                     : kind === ThemedButton.Plain ? Theme.controlFill : "transparent"

    // Presses the button as a click would, when it can be pressed.
    function activate() {
        if (control.enabled && control.visible)
            control.clicked()
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    // A button that sets `padding` keeps the wider sides of the filled kinds.
    padding: kind === ThemedButton.Link ? 2 : 5
    horizontalPadding: kind === ThemedButton.Link ? padding : padding + 7
    spacing: 5
    font: Theme.body
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: control.activate()

    contentItem: Item {
        // The row below (no id: the content item is deferred).
        implicitWidth: children[0].implicitWidth
        implicitHeight: Math.max(children[0].implicitHeight, 16)
        Row {
            anchors.centerIn: parent
            spacing: control.spacing
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.symbol !== ""
                name: control.symbol
                size: control.symbolSize
                color: control.labelColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.text !== ""
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.labelColor
                opacity: control.kind === ThemedButton.Link && control.down ? 0.6 : 1
            }
        }
    }

    background: Rectangle {
        objectName: control.backgroundName
        implicitWidth: control.kind === ThemedButton.Link ? 0 : 64
        implicitHeight: control.kind === ThemedButton.Link ? 0 : 26
        radius: 6
        color: control.fillColor
        // Hover and press darken a fill (and lighten the plain fill in the dark design).
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: control.kind !== ThemedButton.Link
            color: control.filled ? "black" : Theme.text
            opacity: !control.enabled ? 0 : control.down ? 0.18 : control.hovered ? 0.08 : 0
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 1
            height: 1
            visible: control.kind === ThemedButton.Link && control.text !== "" && control.hovered && control.enabled
            color: control.labelColor
        }
    }

    FocusRing {
        target: control.background
        gap: control.ringGap
        shown: control.visualFocus
    }
}
