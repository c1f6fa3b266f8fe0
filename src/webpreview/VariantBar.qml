import QtQuick
import QtQuick.Templates as T
import Velloran.Components
import Velloran.WebPreview

// The device class buttons, then the class's presets. A class button goes to
// the preset last chosen in that class, else the class's default. Each is a
// button of its own: Tab reaches it with a focus ring, Space or Return presses
// it; a click does not take the keyboard.
Rectangle {
    id: bar

    required property devicePreset preset
    required property var lastVariant
    readonly property string deviceClass: DeviceCatalog.classOf(preset)
    signal choose(devicePreset preset)

    implicitHeight: row.implicitHeight + 16
    color: Theme.material

    // From the leading edge: the class buttons keep their place whatever the
    // number of variants after them.
    Row {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Row {
            objectName: "classSelector"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Repeater {
                model: DeviceCatalog.classes
                delegate: T.AbstractButton {
                    id: classButton
                    required property string modelData
                    readonly property bool current: classButton.modelData === bar.deviceClass // qmllint disable unqualified
                    objectName: "class_" + classButton.modelData
                    width: 36
                    height: 30
                    focusPolicy: Qt.TabFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: classButton.modelData
                    Accessible.checked: classButton.current
                    Accessible.onPressAction: tapped()
                    function tapped() {
                        bar.choose(bar.lastVariant[classButton.modelData] // qmllint disable unqualified
                                   ?? DeviceCatalog.defaultVariant(classButton.modelData))
                    }
                    onClicked: classButton.tapped()
                    Keys.onReturnPressed: classButton.tapped()
                    Rectangle {
                        anchors.fill: parent
                        radius: 7
                        color: classButton.current ? Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.22)
                                                   : "transparent"
                        FocusRing {
                            shown: classButton.activeFocus
                        }
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: DeviceCatalog.icon(classButton.modelData)
                        size: 15
                        color: classButton.current ? Theme.accentColor : Theme.secondaryText
                    }
                }
            }
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 22
            color: Theme.divider
        }
        Repeater {
            model: DeviceCatalog.variants(bar.deviceClass)
            delegate: T.AbstractButton {
                id: variantButton
                required property devicePreset modelData
                readonly property bool current: DeviceCatalog.same(variantButton.modelData, bar.preset) // qmllint disable unqualified
                objectName: "variant_" + variantButton.modelData.id
                anchors.verticalCenter: parent.verticalCenter
                width: lines.implicitWidth + 24
                height: lines.implicitHeight + 12
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: variantButton.modelData.title
                Accessible.checked: variantButton.current
                Accessible.onPressAction: bar.choose(variantButton.modelData) // qmllint disable unqualified
                onClicked: bar.choose(variantButton.modelData) // qmllint disable unqualified
                Keys.onReturnPressed: bar.choose(variantButton.modelData) // qmllint disable unqualified
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: variantButton.current ? Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.18) : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)
                    FocusRing {
                        shown: variantButton.activeFocus
                    }
                }
                Column {
                    id: lines
                    anchors.centerIn: parent
                    spacing: 1
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: variantButton.modelData.title
                        textFormat: Text.PlainText
                        font.family: Theme.caption2.family
                        font.pixelSize: Theme.caption2.pixelSize
                        font.weight: Font.DemiBold
                        color: variantButton.current ? Theme.accentText : Theme.text
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("%1×%2").arg(Math.round(variantButton.modelData.width))
                                           .arg(Math.round(variantButton.modelData.height))
                        font.family: Theme.modelBadge.family
                        font.pixelSize: Theme.modelBadge.pixelSize
                        color: variantButton.current ? Theme.accentText : Theme.secondaryText
                    }
                }
            }
        }
    }
}
