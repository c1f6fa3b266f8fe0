// The one clock and timer source of the app.
//
// Every delay, period and time-out in the app comes from here, so tests can
// run them in virtual time: install a virtual instance and advance it, and
// sleeps and timers fire in due order with no real wait.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>

class Timing : public QObject {
    Q_OBJECT
public:
    using ms = std::chrono::milliseconds;

    explicit Timing(QObject *parent = nullptr);
    ~Timing() override;

    // The instance in force; a real-time one unless a test installed another.
    static Timing &instance();
    // Tests: install a virtual (or shortened) instance; nullptr restores real time.
    // The caller keeps ownership.
    static void install(Timing *timing);

    QDateTime now() const;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // A monotonic reading in ms for measuring spans: a steady clock in real
    // time, the virtual clock in virtual time.
    qint64 elapsedMs() const;

    // Runs fn once after the delay, unless context is gone by then.
    void singleShot(ms delay, QObject *context, std::function<void()> fn);

    // co_await Timing::instance().sleep(ms(1500));
    QCoro::Task<> sleep(ms delay);

    // --- virtual time ---
    void setVirtual(bool on, const QDateTime &start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    bool isVirtual() const { return m_virtual; }
    // Moves the virtual clock forward, firing every due timer in order.
    void advance(ms by);
    // Timers still waiting (virtual mode).
    int pendingTimers() const { return int(m_queue.size()); }

    // Real mode: every delay is multiplied by this factor (tests that shorten periods).
    void setScale(double factor) { m_scale = factor; }

    // --- named periods (tests shorten them) ---
    // Agent control channel: the wait between reads of the carrier, and the reads
    // before a request gives up.
    ms ccReplyInterval{400};
    int ccReplyPolls = 75;
    // How long a prompt sent into an agent session counts as work in progress.
    ms ccWorkingMark{12000};
    // Self-update: the feed and download transfer time-out, the wait between
    // starting the swap script and quitting, and the archive listing's limit.
    ms updateFetchTimeout{60000};
    ms updateQuitDelay{1500};
    ms updateListTimeout{10000};

private:
    struct Entry {
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    bool m_virtual = false;
    double m_scale = 1.0;
    qint64 m_virtualNow = 0;
    quint64 m_seq = 0;
    std::multimap<std::pair<qint64, quint64>, Entry> m_queue;
};
