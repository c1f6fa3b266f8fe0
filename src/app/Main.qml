import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Velloran"
    width: 1000
    height: 700
    minimumWidth: 720
    minimumHeight: 460
    visible: true
}
