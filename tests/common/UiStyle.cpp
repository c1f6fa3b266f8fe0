// Screen tests load the app's controls style before their first QML file, as
// the app does in main().
#include "ControlsStyle.h"

#include <QCoreApplication>

static void installAppControlsStyle() { ControlsStyle::install(); }
Q_COREAPP_STARTUP_FUNCTION(installAppControlsStyle)
