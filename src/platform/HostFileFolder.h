// The per-user private folder that copies of host files are downloaded into: the
// user's cache folder + "/ccfiles", owner-only. Every download gets a fresh
// folder named by an upper-case UUID inside it.
#pragma once

#include <QString>

#include <optional>

namespace HostFileFolder {

// The root, created 0700 when missing and checked before each use: a real
// directory (not a symlink), owned by this user, with no group or other bits.
// None (with one log line) when it is unusable.
std::optional<QString> root();

// A new "<root>/<UPPER-CASE UUID>" folder, created 0700; none when the root is
// unusable or the folder cannot be made.
std::optional<QString> newDownloadFolder();

// The local name for a host file name: the part after the last "/", NUL removed;
// "", "." and ".." become "file".
QString safeName(const QString &name);

} // namespace HostFileFolder
