pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Profile

// The people map: raster map tiles over a plain background with a light
// graticule (which shows where a tile is still loading or failed), the tile
// server's credit, and one avatar marker per located user, projected by the camera. Drag pans, the wheel and a
// pinch zoom; a click on a marker asks for that user's conversation. The camera
// starts on the located users' region.
Item {
    id: map
    objectName: "peopleMap"

    required property LocatedModel located
    readonly property MapCamera camera: MapCamera {
        width: map.width
        height: map.height
    }

    signal markerClicked(var userId)

    clip: true
    Component.onCompleted: map.camera.setRegion(map.located.centerLat, map.located.centerLon, map.located.latSpan,
                                               map.located.lonSpan)

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }
    // The graticule: a few lines, kept while the camera moves (only their
    // positions follow it).
    Repeater {
        model: map.camera.meridians.length
        Rectangle {
            id: meridian
            required property int index
            x: Math.round(map.camera.meridians[meridian.index] ?? -1)
            width: 1
            height: map.height
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
        }
    }
    Repeater {
        model: map.camera.parallels.length
        Rectangle {
            id: parallel
            required property int index
            y: Math.round(map.camera.parallels[parallel.index] ?? -1)
            width: map.width
            height: 1
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
        }
    }

    MapTileLayer {
        objectName: "mapTiles"
        anchors.fill: parent
        camera: map.camera
    }

    DragHandler {
        id: drag
        target: null
        property point last: Qt.point(0, 0)
        onActiveChanged: drag.last = Qt.point(0, 0)
        onTranslationChanged: {
            map.camera.pan(drag.translation.x - drag.last.x, drag.translation.y - drag.last.y)
            drag.last = Qt.point(drag.translation.x, drag.translation.y)
        }
    }
    WheelHandler {
        id: wheel
        target: null
        onWheel: event => map.camera.zoom(Math.pow(1.0015, event.angleDelta.y), wheel.point.position.x,
                                          wheel.point.position.y)
    }
    // Two fingers on a touch screen: each followed from where it pressed, so
    // that a pinch zooms by the whole change of their distance, the stretch
    // before the pinch takes hold included. (Declared before the pinch, so
    // they are up to date when it starts.)
    PointHandler {
        id: finger1
        acceptedDevices: PointerDevice.TouchScreen
        target: null
    }
    PointHandler {
        id: finger2
        acceptedDevices: PointerDevice.TouchScreen
        target: null
    }
    PinchHandler {
        id: pinch
        target: null
        // A touchpad pinch: the scale applied so far, and where the last one ended.
        property real last: 1
        property real rest: 1
        // Fingers: their distance applied so far, and now.
        property real gap: 0
        readonly property bool fingers: finger1.active && finger2.active
        readonly property real fingerGap: pinch.fingers
                                          ? Math.hypot(finger1.point.position.x - finger2.point.position.x,
                                                       finger1.point.position.y - finger2.point.position.y)
                                          : 0

        // Zooms by the change of the fingers' distance about the point between them.
        function followFingers() {
            const now = pinch.fingerGap
            if (pinch.gap > 0 && now > 0)
                map.camera.zoom(now / pinch.gap, (finger1.point.position.x + finger2.point.position.x) / 2,
                                (finger1.point.position.y + finger2.point.position.y) / 2)
            pinch.gap = now
        }

        onActiveChanged: {
            // A touchpad pinch goes on from the scale the last pinch left
            // (after a touch pinch that is not 1), the first step included.
            if (pinch.active)
                pinch.last = pinch.rest
            else
                pinch.rest = pinch.activeScale
            pinch.gap = 0
            if (pinch.active && pinch.fingers) {
                pinch.gap = Math.hypot(finger1.point.pressPosition.x - finger2.point.pressPosition.x,
                                       finger1.point.pressPosition.y - finger2.point.pressPosition.y)
                pinch.followFingers()
            }
        }
        onFingerGapChanged: {
            if (pinch.active && pinch.fingers)
                pinch.followFingers()
        }
        onActiveScaleChanged: {
            if (pinch.fingers || !pinch.active)
                return
            map.camera.zoom(pinch.activeScale / pinch.last, pinch.centroid.position.x, pinch.centroid.position.y)
            pinch.last = pinch.activeScale
        }
    }

    // The markers, drawn once into a layer that a pan only moves. The layer
    // reaches past the view on each side by as far as the camera lets it move
    // before placing the markers anew, plus a marker's reach; it sits on whole
    // pixels so that its picture stays sharp.
    Item {
        id: sheet
        objectName: "markerLayer"
        readonly property int padX: Math.ceil(map.width * (0.5 + 0.75)) + 24
        readonly property int padY: Math.ceil(map.height * (0.5 + 0.75)) + 24
        x: Math.round(map.camera.layerX) - sheet.padX
        y: Math.round(map.camera.layerY) - sheet.padY
        width: 2 * sheet.padX
        height: 2 * sheet.padY
        layer.enabled: true

        Repeater {
            objectName: "markers"
            model: map.located
            delegate: Item {
                id: marker
                objectName: "marker"
                required property var userId
                required property string username
                required property url avatarUrl
                required property real lat
                required property real lon
                readonly property point at: map.camera.layerRevision >= 0
                                            ? map.camera.layerPoint(marker.lat, marker.lon) : Qt.point(0, 0)

                x: sheet.padX + marker.at.x - 16
                y: sheet.padY + marker.at.y - 16
                width: 32
                height: 32

                Image {
                    x: -5
                    y: -5
                    width: 42
                    height: 42
                    source: "marker-shadow.svg"
                    sourceSize.width: 42
                    sourceSize.height: 42
                }
                AvatarView {
                    size: 32
                    name: marker.username
                    url: marker.avatarUrl
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: "white"
                    antialiasing: true
                }
                TapHandler {
                    onTapped: map.markerClicked(marker.userId)
                }
            }
        }
    }

    // The credit the tile server's terms ask for, linking to its copyright page.
    Rectangle {
        objectName: "mapAttribution"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: credit.implicitWidth + 10
        height: credit.implicitHeight + 4
        color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.8)
        Text {
            id: credit
            anchors.centerIn: parent
            text: MapTileInfo.attribution
            textFormat: Text.PlainText
            font: Theme.caption2
            color: Theme.text
        }
        TapHandler {
            onTapped: MapTileInfo.openCopyright()
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }
}
