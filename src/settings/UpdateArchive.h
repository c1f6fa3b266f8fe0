// The check an update archive passes before any swap script is written: its
// listing must hold the bundle "Velloran/" with "Velloran/bin/velloran" and no
// entry that could land outside the unpacking folder.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace UpdateArchive {

// One entry of the listing: its name and whether it unpacks as a symbolic link.
struct Entry {
    QString name;
    bool symlink = false;

    bool operator==(const Entry &) const = default;
};

// True when every entry stays inside "Velloran/" (no absolute path, no ".."
// segment), none is a symbolic link (whatever its target, a link inside the
// bundle could lead a later entry, or the installed app, out of it) and
// "Velloran/bin/velloran" is among them.
bool entriesAcceptable(const QList<Entry> &entries);

// Pairs the names of "unzip -Z1" with the lines of "unzip -Zs" (whose first
// column is the entry's mode, "l…" for a link). None when the two listings do
// not describe the same entries in the same order.
std::optional<QList<Entry>> pairListings(const QByteArray &names, const QByteArray &modes);

// The entries of a zip file, or none when listing fails or takes longer than
// Timing's updateListTimeout.
QCoro::Task<std::optional<QList<Entry>>> listEntries(QString zipPath);

// listEntries, then entriesAcceptable.
QCoro::Task<bool> check(QString zipPath);

} // namespace UpdateArchive
