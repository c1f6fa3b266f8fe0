#include "MemoryRelease.h"

#include "Timing.h"
#include "models/Json.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryRelease {
namespace {
std::atomic<int> done{0};
std::atomic<qint64> longest{0};
std::atomic<bool> running{false};
// The clock the times below are read on: a test may install another one.
QPointer<Timing> clock;
bool scheduled = false;     // a release waits for the quiet period to end
qint64 lastStart = -1;      // the clock's elapsedMs when the last release started

void start()
{
    if (running.exchange(true))
        return;
    lastStart = Timing::instance().elapsedMs();
    QThreadPool::globalInstance()->start([] {
        QElapsedTimer took;
        took.start();
        // The JSON reader's parser kept for large documents goes first.
        Json::releaseIdleParsers();
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
        const qint64 ms = took.elapsed();
        if (ms > longest.load())
            longest.store(ms);
        done.fetch_add(1);
        running.store(false);
    });
}
} // namespace

void afterBulkWork(std::chrono::milliseconds settle)
{
    if (clock != &Timing::instance()) {
        clock = &Timing::instance();
        scheduled = false;
        lastStart = -1;
    }
    if (scheduled)
        return;
    const qint64 since = lastStart < 0 ? kQuietPeriod.count() : Timing::instance().elapsedMs() - lastStart;
    const qint64 wait = std::max<qint64>(settle.count(), kQuietPeriod.count() - since);
    if (wait <= 0) {
        start();
        return;
    }
    scheduled = true;
    Timing::instance().singleShot(std::chrono::milliseconds(wait), &Timing::instance(), [] {
        scheduled = false;
        start();
    });
}

int releases()
{
    return done.load();
}

qint64 longestMs()
{
    return longest.load();
}

} // namespace MemoryRelease
