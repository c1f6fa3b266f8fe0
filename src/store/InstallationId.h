// The installation id: a text that names this installation to the chat servers
// (the "device" of typing reports), created once and kept under "deviceUUID".
#pragma once

#include <QString>

// Main thread. The first call reads "deviceUUID" (any text there is the id,
// unchanged) or creates and saves an upper-case UUID; later calls return the
// same value without reading the settings again.
QString installationId();

// Test support: forget the value of this process.
void resetInstallationIdForTesting();
