// The Qt Quick Controls style the app runs with, set once before any QML is
// loaded: the app and its screen tests call the same function, so a test
// draws the controls the user sees.
#pragma once

namespace ControlsStyle {
void install();
}
