// The real app in a child process for a soak run of the window: signed in to the run's
// server through a settings file of its own, and asked through its window probe
// (VELLORAN_TEST_WINDOW_PROBE, see src/app/WindowProbe.h) for the rows it shows and
// the frames it drew.
#pragma once

#include "RowCheck.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <optional>

class AppWindow : public QObject {
public:
    struct Rows {
        qint64 chat = 0;      // the open conversation
        qint64 rowsChat = 0;  // the conversation the shown rows belong to (0: no message rows)
        int count = 0;        // the view's row count (day rows included)
        QList<ShownRow> rows; // the message rows, top to bottom (an unsent copy with id 0)
    };
    struct Frames {
        qint64 count = 0, over33 = 0, maxMs = 0, outside = 0, maxOutsideMs = 0, over100Outside = 0;
        QList<QPair<qint64, qint64>> slow;  // [ms since 1970, ms] of frames over 100 ms outside a resync
        qint64 stallMaxMs = 0, stallMaxOutsideMs = 0, stallsOutside = 0;  // the event loop's stalls
        QList<QPair<qint64, qint64>> stalls;  // [ms since 1970 at its end, ms] of stalls over 100 ms outside a resync
    };

    explicit AppWindow(QObject *parent = nullptr) : QObject(parent) {}
    ~AppWindow() override { stop(); }

    // Starts `program` in `dir` (its settings, runtime and cache folders), signed in to
    // `base` with `token`, and waits up to `ms` for the probe's "ready" (the link up and
    // the list filled). The token is taken off the session's keyring first: a secret
    // found there would win over the seeded one. Empty on success, else what failed.
    QString start(const QString &program, const QString &dir, const QString &base, const QString &token, int ms);
    void stop();
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

    // Opens conversation `chat` in the window (not waited for).
    void open(qint64 chat);
    // The probe's answers, waited for up to `ms` (the event loop runs meanwhile).
    std::optional<Rows> rows(int ms = 10000);
    std::optional<Frames> frames(int ms = 10000);
    std::optional<QJsonObject> state(int ms = 10000);
    // Saves what the window shows to `file` (a PNG); false when it could not.
    bool grab(const QString &file, int ms = 20000);

    // A figure of the app's /proc/<pid>/status in KiB ("VmRSS", "RssAnon"), 0 when unreadable.
    qint64 statusKiB(const QByteArray &key) const;
    // The app's resident memory in KiB (VmRSS of its process), 0 when unreadable.
    qint64 residentKiB() const { return statusKiB("VmRSS"); }
    // The app's resident memory in KiB by where it lies, from /proc/<pid>/smaps: the main
    // thread's heap, the other threads' allocator arenas (glibc maps each at a 64 MB
    // boundary; the render thread's is the large one), the QML engine's JavaScript heap
    // and mapped files (code, fonts). Empty when unreadable.
    struct ResidentParts {
        qint64 heap = 0, arenas = 0, js = 0, files = 0;
    };
    std::optional<ResidentParts> residentParts() const;
    // The last lines the app wrote on its standard error.
    QByteArray logTail(int lines = 40) const;

private:
    std::optional<QByteArray> ask(const QByteArray &command, const QByteArray &answer, int ms);
    void readOutput();

    QProcess m_process;
    QString m_log;
    QByteArray m_out;
    bool m_ready = false;
    // The last answer of each kind and how many of that kind came.
    QHash<QByteArray, QByteArray> m_answers;
    QHash<QByteArray, quint64> m_answerCount;
};
