/*
 * Supplies time and one-shot timers either from the real clock or from a virtual one that moves
 * only when told to. In virtual mode singleShot() queues callbacks by due time and advance() runs
 * them on the caller's stack; otherwise QTimer runs them from the event loop. sleep() is built on
 * singleShot(), so coroutines follow the same mode.
 */
#include "Timing.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {
Timing *installed = nullptr;

struct SleepAwaiter {
    Timing *timing;
    Timing::ms delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        timing->singleShot(delay, timing, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
} // namespace

Timing::Timing(QObject *parent) : QObject(parent) {}

Timing::~Timing()
{
    if (installed == this)
        installed = nullptr;
}

Timing &Timing::instance()
{
    if (installed)
        return *installed;
    static Timing *real = new Timing;  // lives for the process
    return *real;
}

void Timing::install(Timing *timing)
{
    installed = timing;
}

QDateTime Timing::now() const
{
    if (m_virtual)
        return QDateTime::fromMSecsSinceEpoch(m_virtualNow, Qt::UTC);
    return QDateTime::currentDateTimeUtc();
}

qint64 Timing::elapsedMs() const
{
    if (m_virtual)
        return m_virtualNow;
    // Counts from the first call, so only differences between readings mean anything.
    static const QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed();
}

void Timing::singleShot(ms delay, QObject *context, std::function<void()> fn)
{
    if (m_virtual) {
        // A negative delay counts as zero. The sequence number in the key makes timers with the
        // same due time fire in the order they were added.
        const qint64 due = m_virtualNow + std::max<qint64>(0, delay.count());
        m_queue.emplace(std::make_pair(due, m_seq++), Entry{context, context != nullptr, std::move(fn)});
        return;
    }
    const auto scaled = std::chrono::milliseconds(qint64(double(delay.count()) * m_scale));
    QTimer::singleShot(scaled, context ? context : this, std::move(fn));
}

QCoro::Task<> Timing::sleep(ms delay)
{
    co_await SleepAwaiter{this, delay};
}

void Timing::setVirtual(bool on, const QDateTime &start)
{
    m_virtual = on;
    m_virtualNow = start.toMSecsSinceEpoch();
    m_queue.clear();
}

void Timing::advance(ms by)
{
    const qint64 target = m_virtualNow + by.count();
    // Timers may add timers; take them one at a time in due order.
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        // The entry leaves the queue before its callback runs, since the callback may add timers.
        // With advance(100), a timer due at 40 that adds one of 50 ms sees it fire too, at 90; one
        // of 70 ms waits until 110.
        auto node = m_queue.extract(m_queue.begin());
        m_virtualNow = std::max(m_virtualNow, node.key().first);
        Entry &e = node.mapped();
        // A null pointer alone could mean no context was given or that it was destroyed;
        // hasContext tells them apart, and only the second case skips the callback.
        if (!e.hasContext || e.context)
            e.fn();
    }
    m_virtualNow = target;
}
