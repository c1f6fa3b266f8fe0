pragma ComponentBehavior: Bound

import QtQuick
import Velloran.Components
import Velloran.Profile

// The people map: a plain background with a light graticule and one avatar
// marker per located user, projected by the camera. Drag pans, the wheel and a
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
    Repeater {
        model: map.camera.meridians
        Rectangle {
            id: meridian
            required property real modelData
            x: Math.round(meridian.modelData)
            width: 1
            height: map.height
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
        }
    }
    Repeater {
        model: map.camera.parallels
        Rectangle {
            id: parallel
            required property real modelData
            y: Math.round(parallel.modelData)
            width: map.width
            height: 1
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
        }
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
    PinchHandler {
        id: pinch
        target: null
        property real last: 1
        onActiveChanged: pinch.last = 1
        onActiveScaleChanged: {
            map.camera.zoom(pinch.activeScale / pinch.last, pinch.centroid.position.x, pinch.centroid.position.y)
            pinch.last = pinch.activeScale
        }
    }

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
            readonly property point at: map.camera.revision >= 0 ? map.camera.point(marker.lat, marker.lon) : Qt.point(0, 0)

            x: marker.at.x - 16
            y: marker.at.y - 16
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
