import QtQuick
import QtWebEngine

// The web page of the docked preview. New windows and downloads are not
// taken: the engine drops a request nobody accepts.
WebEngineView {
    objectName: "previewWeb"
}
