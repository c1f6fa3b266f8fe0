// The running build's version and build number, as shown in the settings
// footer. Main thread.
#pragma once

#include <QString>

#include <optional>

namespace BuildInfo {
// The app's version text (such as "2.3"); none when it is not known.
std::optional<QString> version();
// The build number as text (such as "118"); none when it is not known.
std::optional<QString> build();

// Tests: fixed values in place of the build's own (none stands for unknown).
void setForTesting(std::optional<QString> version, std::optional<QString> build);
void resetForTesting();
} // namespace BuildInfo
