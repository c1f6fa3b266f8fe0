// The running app's version name and build number.
//
// When the app runs from an installed bundle (a folder holding "bin/velloran",
// "VERSION" and "BUILD") the two files give the values; otherwise the values
// compiled in (APP_VERSION, VELLORAN_BUILD_NUMBER) do. Tests set them directly.
#pragma once

#include <QString>

#include <optional>

namespace BuildInfo {

std::optional<QString> version();
std::optional<QString> build();

// The bundle folder the running executable lives in ("<B>" when its real path
// is "<B>/bin/velloran" and "<B>/BUILD" exists), or "" when it runs elsewhere.
QString runningBundlePath();

// Reads one bundle file's value: its content without one trailing line feed;
// none when the file is missing or unreadable.
std::optional<QString> readBundleValue(const QString &filePath);

void setForTesting(std::optional<QString> version, std::optional<QString> build);
void resetForTesting();

} // namespace BuildInfo
