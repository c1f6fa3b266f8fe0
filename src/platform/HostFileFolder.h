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

// The local name for a host file name: the part after the last "/", without
// control characters, line breaks or invisible characters (bidirectional
// controls, zero-width characters: "evil\u202Etxt.exe" would show as
// "evilexe.txt"); "", "." and ".." become "file". A name of
// more than kMaxNameBytes UTF-8 bytes is shortened to that, keeping its
// extension, so the name and a temporary one beside it fit the file system.
QString safeName(const QString &name);
inline constexpr int kMaxNameBytes = 200;

// Removes a downloaded copy and the folder made for it; nothing for a path that
// is not "<root>/<folder>/<name>". Copies hold host files (.env secrets among
// them): they go as soon as they have been saved elsewhere or the save was given up.
void discard(const QString &copy);

// Removes every folder left in the root by an earlier run (the app runs once per
// user, so no download of this run is under way yet). Links are removed, never
// followed.
void sweep();

} // namespace HostFileFolder
