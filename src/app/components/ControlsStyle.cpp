#include "ControlsStyle.h"

#include <QQuickStyle>

void ControlsStyle::install()
{
    // The plain style under our own themed components; its fields, scroll bars
    // and popups take their colours from the palette the theme sets.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}
