// The Qt Quick Controls style the app runs with, set once before any QML is
// loaded: the app and its screen tests call the same function, so a test
// draws the controls the user sees. With it comes the buttons' Return: Return
// or Enter presses the button the keyboard has reached (its focus ring shows),
// as Space does, in every window and sheet. A button given the focus otherwise
// (a dialog's first button) leaves Return to its sheet's default button.
#pragma once

namespace ControlsStyle {
void install();
}
