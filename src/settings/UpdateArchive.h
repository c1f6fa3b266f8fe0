// The check an update archive passes before any swap script is written: its
// listing must hold the bundle "Velloran/" with "Velloran/bin/velloran" and no
// entry that could land outside the unpacking folder.
#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace UpdateArchive {

// True when every entry stays inside "Velloran/" (no absolute path, no ".."
// segment) and "Velloran/bin/velloran" is among them.
bool entriesAcceptable(const QStringList &entries);

// The entry names of a zip file ("unzip -Z1"), or none when listing fails or
// takes longer than Timing's updateListTimeout.
QCoro::Task<std::optional<QStringList>> listEntries(QString zipPath);

// listEntries, then entriesAcceptable.
QCoro::Task<bool> check(QString zipPath);

} // namespace UpdateArchive
