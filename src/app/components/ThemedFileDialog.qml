import QtQuick
import QtQuick.Dialogs
import Velloran.Components

// Qt's file dialog in the window's colours. Where no system dialog exists, Qt draws
// its own as a popup of the window, made when first opened, after the window's
// palette was set: the palette is set again on the window's popups as it opens.
FileDialog {
    id: root

    // A dialog for pictures starts in the pictures folder; every other one at
    // home. Never in the process's working folder, Qt's own start.
    property bool forPictures: false
    currentFolder: QrTools.startFolder(root.forPictures)
    onVisibleChanged: if (root.visible && root.parentWindow) Theme.applyPalette(root.parentWindow)
}
