import QtQuick
import QtQuick.Dialogs
import Velloran.Components

// Qt's folder dialog in the window's colours, set again as it opens (see
// ThemedFileDialog).
FolderDialog {
    id: root
    onVisibleChanged: if (root.visible && root.parentWindow) Theme.applyPalette(root.parentWindow)
}
