/*
 * Defines the app's log category, with debug messages off by default.
 */
#include "util/Log.h"

Q_LOGGING_CATEGORY(lcVelloran, "velloran", QtInfoMsg)
