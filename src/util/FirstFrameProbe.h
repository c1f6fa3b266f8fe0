// Start-up measurement for bench/first_window.sh. Under VELLORAN_BENCH=1 the
// window's first swapped frame prints
//     first-frame <ms since the process started> rss <VmRSS in kB> libs <shared libraries mapped>
// on stdout and quits the application; otherwise nothing is installed.
// For bench/signed_in_start.sh, VELLORAN_BENCH_UNTIL=list keeps the app running
// past its first frame until the first frame that shows rows of the
// conversation list ("chatList"), which prints
//     list-frame <ms since the process started> rss <VmRSS in kB> libs <shared libraries mapped>
// and VELLORAN_BENCH_LATER_MS=<n> waits n ms after the last line, prints
//     later rss <VmRSS in kB> heap <malloc'd bytes in use, in kB>
// and only then quits. With VELLORAN_BENCH_OPEN=<n> as well, the app then opens the
// first n conversations of the list, one every VELLORAN_BENCH_OPEN_MS ms (1000 by
// default), through the opener main() sets, and one interval after the last prints
//     opened <n> rss <VmRSS in kB> heap <kB>
// before it quits.
// With VELLORAN_BENCH_SMAPS=<file>, the first frame also writes the process's memory
// map (/proc/self/smaps) and the allocator's figures to that file.
// Header-only so the app and the bare comparison window share it without
// velloran_core linking Qt Quick.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QSet>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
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

// The bytes malloc has handed out and not had back, in kB (glibc); -1 elsewhere.
inline qint64 heapKb()
{
#if defined(__GLIBC__)
    const auto mi = mallinfo2();
    return qint64((mi.uordblks + mi.hblkhd) / 1024);
#else
    return -1;
#endif
}

// The paths of the distinct shared libraries mapped into this process; empty if unreadable.
inline QSet<QByteArray> mappedLibraryPaths()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QByteArray> paths;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (name.endsWith(".so") || name.contains(".so."))
            paths.insert(path);
    }
    return paths;
}

// The number of shared libraries mapped into this process; -1 if unreadable.
inline qint64 mappedLibraries()
{
    const QSet<QByteArray> paths = mappedLibraryPaths();
    return paths.isEmpty() ? -1 : paths.size();
}

// With VELLORAN_BENCH_LIBS=<file>, the mapped libraries' paths go to that file, one a line.
inline void writeLibraryList()
{
    const QString target = qEnvironmentVariable("VELLORAN_BENCH_LIBS");
    if (target.isEmpty())
        return;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QByteArray &path : mappedLibraryPaths())
        out.write(path + '\n');
}

// With VELLORAN_BENCH_SMAPS=<file>, a copy of /proc/self/smaps goes to that file, and
// the allocator's figures (in kB) follow it on a last line: "malloc in-use <n> free <n>".
inline void writeMemoryMap()
{
    const QString target = qEnvironmentVariable("VELLORAN_BENCH_SMAPS");
    if (target.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile out(target);
    if (!smaps.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.write(smaps.readAll());
#if defined(__GLIBC__)
    const auto mi = mallinfo2();
    out.write(QByteArray("malloc in-use ") + QByteArray::number(qulonglong((mi.uordblks + mi.hblkhd) / 1024))
              + " free " + QByteArray::number(qulonglong(mi.fordblks / 1024)) + '\n');
#endif
}

inline void printLine(const char *what)
{
    const qint64 ms = msSinceProcessStart();
    std::printf("%s %lld rss %lld libs %lld\n", what, static_cast<long long>(ms),
                static_cast<long long>(residentKb()), static_cast<long long>(mappedLibraries()));
    std::fflush(stdout);
}

// Opens the index-th conversation of the list; false when there is none. Set by the
// app; the bare window leaves it empty.
inline std::function<bool(int)> &opener()
{
    static std::function<bool(int)> open;
    return open;
}

// Opens conversation `index`, then the next one interval ms later, up to `count`;
// one interval after the last, prints their memory and quits.
inline void openNext(int index, int count, int interval)
{
    if (index >= count || !opener() || !opener()(index)) {
        std::printf("opened %d rss %lld heap %lld\n", index, static_cast<long long>(residentKb()),
                    static_cast<long long>(heapKb()));
        std::fflush(stdout);
        QCoreApplication::quit();
        return;
    }
    QTimer::singleShot(interval, QCoreApplication::instance(),
                       [index, count, interval] { openNext(index + 1, count, interval); });
}

// After the last line: quits at once, or VELLORAN_BENCH_LATER_MS later with the memory
// then, or opens VELLORAN_BENCH_OPEN conversations first.
inline void finish()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            const int later = qEnvironmentVariableIntValue("VELLORAN_BENCH_LATER_MS");
            QTimer::singleShot(later > 0 ? later : 0, QCoreApplication::instance(), [later] {
                if (later > 0) {
                    std::printf("later rss %lld heap %lld\n", static_cast<long long>(residentKb()),
                                static_cast<long long>(heapKb()));
                    std::fflush(stdout);
                }
                const int open = qEnvironmentVariableIntValue("VELLORAN_BENCH_OPEN");
                if (open > 0 && opener()) {
                    const int interval = qEnvironmentVariableIsSet("VELLORAN_BENCH_OPEN_MS")
                                             ? qEnvironmentVariableIntValue("VELLORAN_BENCH_OPEN_MS")
                                             : 1000;
                    openNext(0, open, interval);
                    return;
                }
                QCoreApplication::quit();
            });
        },
        Qt::QueuedConnection);
}

inline bool waitsForList() { return qgetenv("VELLORAN_BENCH_UNTIL") == "list"; }

// The first item named `name` under `item` in the visual tree (screens made by loaders
// and created objects hang there, not always under the window as QObject children).
inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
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
            firstframe::printLine("first-frame");
            firstframe::writeLibraryList();
            firstframe::writeMemoryMap();
            if (!firstframe::waitsForList())
                firstframe::finish();
        },
        Qt::DirectConnection);
}

// The conversation list's first drawn rows (VELLORAN_BENCH=1 with VELLORAN_BENCH_UNTIL=list).
inline void installListFrameProbe(QQuickWindow *window)
{
    if (!window || qgetenv("VELLORAN_BENCH") != "1" || !firstframe::waitsForList())
        return;
    struct State {
        std::atomic_bool rowsInFrame{false};
        std::atomic_bool fired{false};
    };
    auto state = std::make_shared<State>();
    // Synchronisation runs while the GUI thread waits, after the items' polish (where a
    // list makes its rows): the frame being synchronised is the one that shows them.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [window, state] {
            if (state->rowsInFrame)
                return;
            const auto *list = firstframe::findItem(window->contentItem(), QStringLiteral("chatList"));
            if (!list || !list->isVisible() || list->property("count").toInt() <= 0)
                return;
            const auto *content = list->property("contentItem").value<QQuickItem *>();
            if (content && !content->childItems().isEmpty())
                state->rowsInFrame = true;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [state] {
            if (!state->rowsInFrame || state->fired.exchange(true))
                return;
            firstframe::printLine("list-frame");
            firstframe::finish();
        },
        Qt::DirectConnection);
}
