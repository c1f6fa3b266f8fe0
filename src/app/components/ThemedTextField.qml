import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A one-line text field in the design's colours: a rounded box of the field
// colour with a divider edge that strengthens under the pointer, the text,
// placeholder and selection colours of both designs, and the focus ring while
// it takes the keyboard. A field inside a box its screen draws sets `framed`
// to false and shows only the ring.
T.TextField {
    id: control

    property bool framed: true
    property color fillColor: Theme.fieldBackground
    property color borderColor: control.hovered && control.enabled ? Theme.fieldBorderHover : Theme.divider
    property real radius: 6
    // The ring's distance outside the field (negative: inside its edge).
    property real ringGap: 2

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    padding: 6
    leftPadding: padding + 4
    font: Theme.body
    color: Theme.text
    placeholderTextColor: Theme.secondaryText
    selectionColor: Theme.textSelection
    selectedTextColor: Theme.text
    selectByMouse: true
    hoverEnabled: true
    verticalAlignment: TextInput.AlignVCenter
    opacity: enabled ? 1 : Theme.disabledOpacity

    Text {
        id: placeholder
        objectName: "placeholder"
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        visible: !control.length && !control.preeditText
                 && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: control.framed ? 120 : 0
        implicitHeight: control.framed ? 30 : 0
        radius: control.radius
        color: control.framed ? control.fillColor : "transparent"
        border.width: control.framed ? 1 : 0
        border.color: control.borderColor
        FocusRing {
            objectName: "focusRing"
            gap: control.ringGap
            shown: control.activeFocus
        }
    }
}
