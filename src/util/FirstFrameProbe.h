// Start-up measurement for bench/first_window.sh. Under VELLORAN_BENCH=1 the
// window's first swapped frame prints
//     first-frame <ms since the process started> rss <VmRSS in kB>
// on stdout and quits the application; otherwise nothing is installed.
// Header-only so the app and the bare comparison window share it without
// velloran_core linking Qt Quick.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace firstframe {

// Milliseconds since this process started: its start time in /proc/self/stat
// (field 22, clock ticks since boot) against the boot-time clock; -1 if unreadable.
inline qint64 msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name (field 2) is in parentheses and may hold spaces.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' '); // fields[0] is field 3
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 startTicks = fields.at(19).toLongLong(&ok);
    const long hz = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ok || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return nowMs - startTicks * 1000 / hz;
}

// VmRSS of this process in kB; -1 if unreadable.
inline qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            bool ok = false;
            const qint64 kb = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb : -1;
        }
    }
    return -1;
}

} // namespace firstframe

inline void installFirstFrameProbe(QQuickWindow *window)
{
    if (!window || qgetenv("VELLORAN_BENCH") != "1")
        return;
    auto fired = std::make_shared<std::atomic_bool>(false);
    // Direct: frameSwapped comes from the render thread, and the time is taken there.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [fired] {
            if (fired->exchange(true))
                return;
            std::printf("first-frame %lld rss %lld\n", static_cast<long long>(firstframe::msSinceProcessStart()),
                        static_cast<long long>(firstframe::residentKb()));
            std::fflush(stdout);
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}
