import QtQuick
import QtQuick.Controls
import Velloran.Components
Rectangle {
    id: page
    width: 520; height: 460
    color: Theme.panel
    property string field: ""
    property string longText: ""
    Row {
        x: 12; y: 12; spacing: 12
        QRCodeView { objectName: "defaultView"; text: "inv-ü✓@https://srv.example:8391" }
        QRCodeView { objectName: "smallView"; side: 150; text: "k1@http://127.0.0.1:8391" }
        QRCodeView { objectName: "longView"; text: page.longText }
    }
    Row {
        x: 12; y: 220; spacing: 8
        TextField { objectName: "field"; width: 240; text: page.field }
        QRCodeInputButton { objectName: "qrButton"; onCodeRead: (text) => { page.field = text } }
    }
    QRSaveDialog { objectName: "saveDialog"; text: "inv-ü✓@https://srv.example:8391" }
}
