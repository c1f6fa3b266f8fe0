// The app's log category: lines of the connection lifecycle, each beginning "[Velloran] ".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVelloran)
