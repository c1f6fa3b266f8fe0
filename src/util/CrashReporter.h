// The crash trail, the report of the last crash, the clipboard copy and the
// exception trap for calls that may throw.
//
// Breadcrumbs are kept in memory (at most 24) and mirrored under "crashTrail"
// in the settings; an activity in progress is marked under "crashActivity".
// An uncaught C++ exception writes "velloran-lastcrash.txt" before the process
// aborts; the next launch reads it (or, with no file, a leftover activity mark)
// once through pendingReport().
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace CrashLog {

// Records one step ("HH:mm:ss text"). Any thread.
void breadcrumb(const QString &text);

// With active true, marks `name` as the activity in progress; with false,
// removes the mark whatever name it holds.
void setActivity(const QString &name, bool active);

// Installs the process-wide handler for uncaught exceptions (again on a second
// call) and clears the activity mark when the application quits normally.
void install();

// The report of the last crash, or none; consumes what it returns.
std::optional<QString> pendingReport();

// Builds the exception report from the trail and the activity mark and writes
// it to reportPath(); a write failure is ignored. Used by the handler.
void persist(const QString &kind, const QString &reason, const QStringList &stack);

// Where the report file lives; empty when no private folder can be had.
QString reportPath();

// This run's breadcrumbs, oldest first.
QStringList trail();

} // namespace CrashLog

namespace Clipboard {
// Replaces the clipboard's content with `text` as plain text.
void copy(const QString &text);
} // namespace Clipboard

class ExceptionCatcher {
public:
    struct Error {
        QString domain;
        int code = 0;
        QString description;
    };

    // Runs `block`. Returns true when it returns normally; when it throws a
    // std::exception, returns false and fills `error` if given. Exceptions of
    // other types propagate.
    static bool tryBlock(const std::function<void()> &block, Error *error = nullptr);

    static QString domain() { return QStringLiteral("ExceptionCatcher"); }
};
