import QtQuick
import QtQuick.Layouts
import Velloran.Components
import Velloran.Settings

// The Profile tab: a fixed title bar, then one scrolling column with the
// own-profile editor, the settings list and "Logout".
AppBackground {
    id: tab
    objectName: "profileModule"

    // The editor shows an error of its own (the shell's error bar hides meanwhile).
    readonly property bool showsOwnError: profile.editor.error !== ""

    Item {
        id: titleBar
        objectName: "profileTitleBar"
        width: parent.width
        height: title.implicitHeight + 34 + 10
        Text {
            id: title
            objectName: "profileTitle"
            x: 16 + 8
            y: 34
            width: parent.width - 32 - 8
            text: qsTr("Profile")
            textFormat: Text.PlainText
            font: Theme.headline
            color: Theme.text
            elide: Text.ElideRight
        }
    }
    Rectangle {
        id: divider
        anchors.top: titleBar.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
    ThemedScrollView {
        id: scroller
        objectName: "profileScroll"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 36

        ColumnLayout {
            id: column
            objectName: "profileColumn"
            width: Math.max(0, Math.min(440, scroller.availableWidth - 36))
            x: (scroller.availableWidth - width) / 2
            y: 18
            spacing: 18

            // Heights stated, so the column takes later changes of its pieces' heights.
            ProfileBody {
                id: profile
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
            }
            SettingsBody {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
            }
            ThemedButton {
                id: logout
                objectName: "logoutButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                text: Texts.l("Logout")
                Accessible.name: text
                // The destructive role in the default button style: red on the plain fill.
                labelColor: Theme.redText
                font: Theme.callout
                onClicked: profile.editor.logout()
            }
        }
    }
}
