pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A drop-down choice in the design's colours: the current text and a chevron
// on the control fill, a list of the choices in the popup colour, the current
// one checked and the highlighted one on the accent colour. A choice closes
// the list. Space opens it; Up and Down change the choice.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10 + (indicator ? indicator.width + spacing : 0)
    verticalPadding: 4
    spacing: 6
    font: Theme.body
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.role: Accessible.ComboBox
    Accessible.onPressAction: control.popup.open()
    // A choice closes the list, also when the choice rebuilds the model.
    onActivated: control.popup.close()

    delegate: T.ItemDelegate {
        id: row
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitWidth: leftPadding + implicitContentWidth + rightPadding
        implicitHeight: 24
        leftPadding: 26
        rightPadding: 12
        highlighted: control.highlightedIndex === index
        hoverEnabled: true
        text: control.textAt(index)
        Accessible.role: Accessible.ListItem
        Accessible.name: text
        contentItem: Text {
            text: row.text
            textFormat: Text.PlainText
            font: control.font
            color: row.highlighted ? "white" : Theme.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 5
            color: row.highlighted ? Theme.accentColor : "transparent"
            Icon {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: control.currentIndex === row.index
                name: "checkmark"
                size: 12
                color: row.highlighted ? "white" : Theme.text
            }
        }
    }

    indicator: Icon {
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron.up.chevron.down"
        size: 10
        color: Theme.secondaryText
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        radius: 6
        color: Theme.controlFill
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.text
            opacity: control.pressed ? 0.14 : control.hovered ? 0.06 : 0
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.visualFocus
        }
    }

    popup: T.Popup {
        objectName: control.objectName + "Popup"
        y: control.height + 2
        width: Math.max(control.width, contentItem.implicitWidth + leftPadding + rightPadding)
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        margins: 8
        padding: 4
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: ListView {
            implicitHeight: contentHeight
            implicitWidth: {
                let widest = 0
                for (let i = 0; i < control.count; ++i)
                    widest = Math.max(widest, metrics.advanceWidth(control.textAt(i)))
                return widest + 40
            }
            clip: true
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            interactive: contentHeight > height
        }
        background: Rectangle {
            radius: 8
            color: Theme.popupBackground
            border.width: 1
            border.color: Theme.divider
        }
    }

    FontMetrics {
        id: metrics
        font: control.font
    }
}
