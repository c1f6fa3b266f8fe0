import QtQuick
import QtQuick.Controls
import Velloran.Components
import Velloran.App

// The in-app banner, hanging from the top of the window. It slides in and out
// over 0.3 s and keeps its content while it leaves. A click opens its
// conversation (or the contacts) and removes it.
Item {
    id: banner
    objectName: "banner"

    required property RootViewModel vm
    readonly property bool wanted: Store.inAppBanner !== undefined
    property string title
    property string text

    function readBanner() {
        if (Store.inAppBanner === undefined)
            return
        title = Store.inAppBanner.title
        text = Store.inAppBanner.text
    }
    Component.onCompleted: readBanner()
    Connections {
        target: Store
        function onInAppBannerChanged() { banner.readBanner() }
    }

    height: card.height + 10
    y: wanted ? 0 : -height
    opacity: wanted ? 1 : 0
    visible: opacity > 0
    Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

    AbstractButton {
        id: card
        objectName: "bannerCard"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: Math.min(460, banner.width - 32)
        height: row.implicitHeight + 24
        Accessible.name: banner.title
        onClicked: banner.vm.activateBanner()

        // A soft shadow under the card and an edge around it: in the dark design the
        // card's fill is close to the content beneath, and the edge separates them.
        background: Item {
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    x: -index - 1
                    y: 3 - index
                    width: (parent as Item).width + 2 * (index + 1)
                    height: (parent as Item).height + 2 * (index + 1)
                    radius: 14 + index + 1
                    color: Qt.rgba(0, 0, 0, Theme.dark ? 0.16 : 0.07)
                }
            }
            Rectangle {
                objectName: "bannerFill"
                anchors.fill: parent
                radius: 14
                color: Theme.material
                border.width: 1
                border.color: Theme.floatingEdge
            }
        }
        Item {
            anchors.fill: parent
            Row {
                id: row
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                AvatarView {
                    id: avatar
                    anchors.verticalCenter: parent.verticalCenter
                    size: 38
                    name: banner.title
                    isGroup: banner.vm.bannerIsGroup
                    url: banner.vm.bannerAvatarUrl
                }
                Column {
                    width: row.width - avatar.width - row.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    Text {
                        objectName: "bannerTitle"
                        width: parent.width
                        text: banner.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.subheadline.family
                        font.pixelSize: Theme.subheadline.pixelSize
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        objectName: "bannerText"
                        width: parent.width
                        text: banner.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
            }
        }
        FocusRing {
            shown: card.visualFocus
        }
    }
}
