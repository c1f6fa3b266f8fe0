import QtQuick
import Velloran.Components
import Velloran.WebPreview

// The device drawn around one fixed screen slot of the preset's size. The
// four drawings share the slot, so changing the device never rebuilds what
// the slot holds. Corners of the screen are masked by a border in the body's
// colour (no shader effects).
Item {
    id: frame

    required property devicePreset preset
    // The page: one item, laid out at the preset's width × height.
    default property alias screenContent: screenSlot.data

    readonly property string drawing: FrameGeometry.drawing(preset)
    readonly property size frameSize: FrameGeometry.frameSize(preset)
    readonly property real w: preset.width
    readonly property real h: preset.height
    readonly property bool darkScheme: Theme.dark

    width: frameSize.width
    height: frameSize.height

    function alu(light: real, dark: real): color {
        return FrameGeometry.alu(light, dark, frame.darkScheme)
    }

    // --- phone --------------------------------------------------------------
    Rectangle {
        visible: frame.drawing === "phone"
        anchors.fill: parent
        radius: 54
        color: "black"
    }
    // --- tablet -------------------------------------------------------------
    Rectangle {
        visible: frame.drawing === "tablet"
        anchors.fill: parent
        radius: 46
        color: "black"
    }
    // --- laptop: the lid over the base ------------------------------------
    Item {
        visible: frame.drawing === "laptop"
        anchors.fill: parent
        Rectangle {
            x: 30
            width: frame.w + 28
            height: frame.h + 28
            radius: 16
            color: Qt.rgba(0.13, 0.13, 0.13, 1)
        }
        Rectangle {
            objectName: "laptopBase"
            y: frame.h + 28
            width: frame.w + 88
            height: 20
            radius: 5
            color: frame.alu(0.72, 0.28)
            Rectangle {
                width: parent.width
                height: 2
                color: frame.alu(0.5, 0.16)
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 0.16 * frame.w
                height: 5
                radius: 3
                color: frame.alu(0.58, 0.22)
            }
        }
    }
    // --- desktop monitor: the monitor, the neck and the foot ---------------
    Item {
        visible: frame.drawing === "monitor"
        anchors.fill: parent
        Rectangle {
            objectName: "monitorBody"
            width: frame.w + 32
            height: frame.h + 106
            radius: 22
            color: frame.alu(0.9, 0.3)
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: frame.h + 106
            width: 0.16 * frame.w
            height: 80
            color: frame.alu(0.8, 0.26)
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: frame.h + 186
            width: 0.4 * frame.w
            height: 18
            radius: 8
            color: frame.alu(0.78, 0.24)
        }
    }

    // The screen: where the page sits in each drawing.
    Item {
        id: screenSlot
        objectName: "screenSlot"
        x: frame.drawing === "phone" ? 14 : frame.drawing === "tablet" ? 26 : frame.drawing === "laptop" ? 44 : 16
        y: frame.drawing === "phone" ? 16 : frame.drawing === "tablet" ? 26 : frame.drawing === "laptop" ? 14 : 16
        width: frame.w
        height: frame.h
        clip: true
    }

    // Rounded screen corners: a ring in the body's colour whose inner edge has
    // the screen's corner radius. The monitor's ring is its black border.
    Rectangle {
        readonly property real ring: frame.drawing === "monitor" ? 6 : 12
        readonly property real inner: frame.drawing === "phone" ? 42 : frame.drawing === "tablet" ? 20
                                                                  : frame.drawing === "laptop" ? 4 : 5
        x: screenSlot.x - ring
        y: screenSlot.y - ring
        width: frame.w + 2 * ring
        height: frame.h + 2 * ring
        radius: inner + ring
        color: "transparent"
        border.width: ring
        border.color: frame.drawing === "laptop" ? Qt.rgba(0.13, 0.13, 0.13, 1) : "black"
    }
    // The phone's island and the tablet's camera, over the top of the screen.
    Rectangle {
        objectName: "phoneIsland"
        visible: frame.drawing === "phone"
        x: screenSlot.x + (frame.w - width) / 2
        y: screenSlot.y + 9
        width: 0.28 * frame.w
        height: 14
        radius: 7
        color: "black"
    }
    Rectangle {
        visible: frame.drawing === "tablet"
        x: screenSlot.x + (frame.w - width) / 2
        y: screenSlot.y + 8
        width: 6
        height: 6
        radius: 3
        color: Qt.rgba(0.25, 0.25, 0.25, 1)
    }
}
