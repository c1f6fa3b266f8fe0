import QtQuick
import QtQuick.Layouts
import Velloran.Components

// A machine holds this account besides its own main sign-in: its credentials
// and quota stay there, and conversations moved to it run on it.
ColumnLayout {
    id: card

    property string email
    property string clientName
    property var signedIn                // a text, or undefined when none reported

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Icon {
            name: "checkmark.seal.fill"
            size: 22
            color: Theme.green
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            TextEdit {
                objectName: "heldEmail"
                Layout.fillWidth: true
                text: card.email
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: Theme.subheadline.family
                font.pixelSize: Theme.subheadline.pixelSize
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                objectName: "heldOn"
                Layout.fillWidth: true
                text: Texts.fill(Texts.l("Held on %@"), [card.clientName])
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.secondaryText
            }
        }
    }
    Text {
        objectName: "heldSentence"
        Layout.fillWidth: true
        text: Texts.fill(Texts.l("%@ keeps this account's own credentials and quota; conversations you move to it run on it. The client's main sign-in stays %@."),
                         [card.clientName, card.signedIn === undefined || card.signedIn === null
                                           ? Texts.l("unchanged") : String(card.signedIn)])
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption2
        color: Theme.secondaryText
    }
}
