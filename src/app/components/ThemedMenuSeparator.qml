import QtQuick
import QtQuick.Templates as T
import Velloran.Components

// A thin line between groups of a ThemedMenu.
T.MenuSeparator {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    verticalPadding: 4
    horizontalPadding: 8
    contentItem: Rectangle {
        implicitWidth: 100
        implicitHeight: 1
        color: Theme.divider
    }
}
