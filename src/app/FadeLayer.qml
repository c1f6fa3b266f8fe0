import QtQuick

// A window-wide layer that exists while `wanted` holds: it fades in over
// `fadeIn` ms (0: at once) and out over `fadeOut` ms before it goes.
Item {
    id: layer

    property bool wanted: false
    property int fadeIn: 0
    property int fadeOut: 200
    property int easing: Easing.InOutQuad
    property Component sourceComponent
    property bool shown: false
    readonly property Item item: loader.item as Item

    visible: shown
    opacity: 0

    function show() {
        anim.stop()
        shown = true
        if (fadeIn > 0) {
            anim.to = 1
            anim.duration = fadeIn
            anim.start()
        } else {
            opacity = 1
        }
    }
    function hide() {
        if (!shown)
            return
        anim.stop()
        anim.to = 0
        anim.duration = fadeOut
        anim.start()
    }

    Component.onCompleted: if (wanted) show()
    onWantedChanged: wanted ? show() : hide()

    NumberAnimation {
        id: anim
        target: layer
        property: "opacity"
        easing.type: layer.easing
        onFinished: if (!layer.wanted) layer.shown = false
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: layer.shown
        sourceComponent: layer.sourceComponent
    }
}
