import QtQuick
import Velloran.Components

// The background of ordinary screens and panels for the design and scheme in
// force (transparent where the window shows through).
Rectangle {
    color: Theme.appBackground
}
