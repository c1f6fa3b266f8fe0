// Shared modules of the app loaded on first use (lib/velloran/*.so): each
// exports one C function returning a table of functions whose first member is
// the table's ABI number. A start that never needs a module maps none of its
// libraries.
#pragma once

#include <QString>
#include <QStringList>

namespace LazyModule {
// The table of the first candidate file that loads, exports `entry` and whose
// ABI number equals `abi`; null otherwise (said once in the log, naming `what`).
// The library stays loaded for the process: objects made by it may live to the end.
const void *load(const QString &fileName, const char *entry, int abi, const char *what);
// The file names tried, in order: beside the installed app, then the build tree.
QStringList candidates(const QString &fileName);
} // namespace LazyModule
