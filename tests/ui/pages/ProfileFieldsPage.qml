import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloran.Components
import Velloran.Profile

// The profile fields that the editor's body does not place: the editor's card
// and error text, and under them the detail fields and the address field on
// the same editor.
Rectangle {
    id: page
    width: 420
    height: 940
    color: Theme.appBackground

    ColumnLayout {
        x: 18
        y: 18
        width: page.width - 36
        spacing: 14
        ProfileBody {
            id: body
            Layout.fillWidth: true
        }
        ProfileInfoFields {
            Layout.fillWidth: true
            editor: body.editor
        }
        AddressField {
            Layout.fillWidth: true
            editor: body.editor
        }
    }
}
