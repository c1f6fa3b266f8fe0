// The private folder for voice takes and played messages:
// $XDG_RUNTIME_DIR/velloran/voice, else "voice" under the cache folder; 0700.
#pragma once

#include <QString>

namespace VoiceFolder {
// Creates the folder when missing; empty when none can be had.
QString path();
// Creates an empty 0600 file at `path` (failing when it exists); false on failure.
bool createPrivateFile(const QString &path);
} // namespace VoiceFolder
