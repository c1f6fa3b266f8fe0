/*
 * Times the frames and event loop delays of a live window and answers text commands read from
 * standard input. An update request stamps the start of a frame, the synchronisation hands that
 * stamp on, and the swap turns it into a duration. The store's link signal marks the start of a
 * resynchronisation, by which both frames and stalls are sorted. Frame figures can be written on
 * the render thread, so they are shared through atomics and a lock, while commands and timer ticks
 * stay on the GUI thread.
 */
#include "WindowProbe.h"

#include "store/Store.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

// A monotonic clock, so that setting the system time cannot distort a duration. Moments that are
// reported, and the resynchronisation span, use the wall clock instead; the two must not be mixed
// in one subtraction.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class WindowProbe : public QObject {
public:
    // The window becomes the parent and deletes the probe with itself, which is why m_window can
    // be a plain pointer. The store has its own lifetime and is held weakly.
    WindowProbe(QQuickWindow *window, Store *store) : QObject(window), m_window(window), m_store(store)
    {
        window->installEventFilter(this);
        // The swap and the synchronisation may come from the render thread: taken there.
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { m_syncedFrom = m_requestedAt.exchange(0); },
                Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, this, [this] { frameDone(); }, Qt::DirectConnection);
        connect(store, &Store::wsConnectedChanged, this, [this] {
            if (m_store->wsConnected())
                resyncStarted();
            checkReady();
        });
        connect(store, &Store::chatsChanged, this, [this] { checkReady(); });
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, [this] { readInput(); });
        // A link that was up before the connection above was made gives no signal for it, so its
        // resynchronisation is started here.
        if (m_store->wsConnected())
            resyncStarted();
        QTimer::singleShot(0, this, [this] { checkReady(); });
        // The event loop's stalls: how late a 20 ms timer comes.
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] { ticked(); });
        m_tick.start(kTickMs);
        m_lastTick = steadyMs();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The first request since the last synchronisation starts the next frame.
        if (watched == m_window && event->type() == QEvent::UpdateRequest) {
            // The stamp is set only while it is zero: requests at 100 and 108 ms before one
            // synchronisation leave 100 as the start.
            qint64 none = 0;
            m_requestedAt.compare_exchange_strong(none, steadyMs());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr qint64 kResyncMs = 10000;
    // Caps each list of slow cases at its first 40 entries; the counters beside them go on
    // counting.
    static constexpr int kSlowKept = 40;
    static constexpr qint64 kTickMs = 20;

    QQuickWindow *m_window;
    QPointer<Store> m_store;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_buffer;
    bool m_ready = false;

    // When the frame being made was asked for (GUI thread), and when the frame synchronised
    // last was (taken at its synchronisation, read at its swap, maybe on the render thread).
    std::atomic<qint64> m_requestedAt{0};
    // Zero means that no stamp is waiting, in this field and in m_requestedAt.
    std::atomic<qint64> m_syncedFrom{0};
    // Wall clock time of the last link-up, zero before the first. Atomic because frameDone() reads
    // it, maybe on the render thread.
    std::atomic<qint64> m_resyncStart{0};

    // The frame figures, under the lock.
    std::mutex m_lock;
    qint64 m_count = 0, m_over33 = 0, m_maxMs = 0, m_outside = 0, m_maxOutsideMs = 0, m_over100Outside = 0;
    QList<QPair<qint64, qint64>> m_slow;
    // The event loop's longest stall, and those over 100 ms outside a resynchronisation (GUI thread).
    QTimer m_tick;
    qint64 m_lastTick = 0, m_stallMaxMs = 0, m_stallMaxOutsideMs = 0, m_stallsOutside = 0;
    QList<QPair<qint64, qint64>> m_stalls;

    void ticked()
    {
        const qint64 t = steadyMs();
        // Only the delay beyond the interval counts: ticks at 1000 and 1150 give 130 ms. An early
        // tick gives a negative value, which the maxima, starting at zero, ignore.
        const qint64 late = t - m_lastTick - kTickMs;
        m_lastTick = t;
        m_stallMaxMs = std::max(m_stallMaxMs, late);
        if (!inResync(QDateTime::currentMSecsSinceEpoch())) {
            m_stallMaxOutsideMs = std::max(m_stallMaxOutsideMs, late);
            if (late > 100) {
                ++m_stallsOutside;
                if (m_stalls.size() < kSlowKept)
                    m_stalls.append({QDateTime::currentMSecsSinceEpoch(), late});
            }
        }
    }

    void resyncStarted() { m_resyncStart = QDateTime::currentMSecsSinceEpoch(); }

    // The end is inclusive: a start at 5000 still holds at 15000 and no longer at 15001.
    bool inResync(qint64 now) const { return m_resyncStart > 0 && now - m_resyncStart <= kResyncMs; }

    void frameDone()
    {
        // Taking the stamp clears it, so a further swap without a new synchronisation is not
        // counted, nor is a frame that had no update request.
        const qint64 started = m_syncedFrom.exchange(0);
        if (started == 0)
            return;
        const qint64 ms = steadyMs() - started;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A frame is sorted by the moment of its swap, not by when it was requested.
        const bool resync = inResync(now);
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_count;
        // Adds one when the comparison holds: 33 ms does not count, 34 does.
        m_over33 += ms > 33;
        m_maxMs = std::max(m_maxMs, ms);
        if (!resync) {
            ++m_outside;
            m_maxOutsideMs = std::max(m_maxOutsideMs, ms);
            if (ms > 100) {
                ++m_over100Outside;
                if (m_slow.size() < kSlowKept)
                    m_slow.append({now, ms});
            }
        }
    }

    static void say(const QByteArray &line)
    {
        // Built whole and flushed at once, since output to a pipe is buffered and a reader waiting
        // for the answer would otherwise not get it yet.
        const QByteArray out = "probe " + line + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    }

    void checkReady()
    {
        // The link and the conversations may arrive in either order, so both signals lead here,
        // and m_ready lets the line out once.
        if (m_ready || !m_store || !m_store->wsConnected() || m_store->chats().isEmpty())
            return;
        m_ready = true;
        say("ready");
    }

    void readInput()
    {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // At end of input the descriptor stays readable, so a notifier left enabled would fire
        // over and over.
        if (n <= 0) {
            // The harness is gone: nothing more will be asked.
            m_input->setEnabled(false);
            return;
        }
        m_buffer.append(buf, n);
        // A read can end in the middle of a line. The remainder stays in the buffer: "sta"
        // followed by "te" and a line break runs "state" once.
        for (qsizetype at; (at = m_buffer.indexOf('\n')) >= 0;) {
            const QByteArray line = m_buffer.left(at).trimmed();
            m_buffer.remove(0, at + 1);
            command(line);
        }
    }

    void command(const QByteArray &line)
    {
        if (!m_store)
            return;
        // Splitting an empty line still yields one empty word, so words[0] exists. Unknown
        // commands and wrong word counts for "open" and "grab" get no answer.
        const QList<QByteArray> words = line.split(' ');
        if (words[0] == "open" && words.size() == 2) {
            const qint64 chat = words[1].toLongLong();
            m_store->setSelectedChatId(chat);
            say("opened " + QByteArray::number(chat));
        } else if (words[0] == "rows") {
            say("rows " + QJsonDocument(rows()).toJson(QJsonDocument::Compact));
        } else if (words[0] == "state") {
            const QJsonObject o{{"ws", m_store->wsConnected()},
                                {"chats", qint64(m_store->chats().size())},
                                {"resyncing", inResync(QDateTime::currentMSecsSinceEpoch())}};
            say("state " + QJsonDocument(o).toJson(QJsonDocument::Compact));
        } else if (words[0] == "grab" && words.size() == 2) {
            const bool saved = m_window->grabWindow().save(QString::fromLocal8Bit(words[1]));
            say(saved ? "grabbed" : "grabbed failed");
        } else if (words[0] == "frames") {
            say("frames " + QJsonDocument(frames()).toJson(QJsonDocument::Compact));
        }
    }

    // The timeline the window shows (the visible one when there are more).
    QQuickItem *shownTimeline(QQuickItem *item) const
    {
        // A hidden item ends the search for its whole subtree, so the first match found depth
        // first is a visible one.
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == QLatin1String("timelineList"))
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            if (QQuickItem *found = shownTimeline(child))
                return found;
        return nullptr;
    }

    QJsonObject rows() const
    {
        QJsonObject out;
        const auto selected = m_store->selectedChatId();
        out.insert("chat", selected ? *selected : 0);
        QQuickItem *list = shownTimeline(m_window->contentItem());
        // Without a timeline, or with a model of another kind, the answer holds "chat" alone.
        auto *model = list ? qobject_cast<QAbstractItemModel *>(list->property("model").value<QObject *>()) : nullptr;
        if (!model)
            return out;
        out.insert("count", list->property("count").toInt());
        const QHash<int, QByteArray> names = model->roleNames();
        // Roles are looked up by name, so their numbers in the model may change; -1 marks a name
        // the model lacks.
        const int idRole = names.key("messageId", -1), textRole = names.key("text", -1),
                  editedRole = names.key("edited", -1), pendingRole = names.key("pending", -1),
                  kindRole = names.key("kind", -1), chatRole = names.key("chatId", -1);
        QJsonArray list_;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex i = model->index(row, 0);
            // Other kinds of row are skipped, so "rows" can be shorter than "count".
            if (i.data(kindRole).toString() != QLatin1String("message"))
                continue;
            // Taken from the first message row, while "chat" comes from the store, so a reader can
            // tell whether the view shows the selected conversation.
            if (!out.contains("rowsChat"))
                out.insert("rowsChat", i.data(chatRole).toLongLong());
            list_.append(QJsonObject{{"id", i.data(idRole).toLongLong()},
                                     {"text", i.data(textRole).toString()},
                                     {"edited", i.data(editedRole).toBool()},
                                     {"pending", i.data(pendingRole).toBool()}});
        }
        out.insert("rows", list_);
        return out;
    }

    QJsonObject frames()
    {
        // Keeps frameDone() out while the figures are copied, so that they belong together. The
        // stall figures change in ticked(), on the same thread as this call.
        std::lock_guard<std::mutex> hold(m_lock);
        QJsonArray slow;
        for (const auto &[at, ms] : std::as_const(m_slow))
            slow.append(QJsonArray{at, ms});
        QJsonArray stalls;
        for (const auto &[at, ms] : std::as_const(m_stalls))
            stalls.append(QJsonArray{at, ms});
        return {{"count", m_count},           {"over33", m_over33},
                {"maxMs", m_maxMs},           {"outside", m_outside}, {"maxOutsideMs", m_maxOutsideMs},
                {"over100Outside", m_over100Outside}, {"slow", slow},
                {"stallMaxMs", m_stallMaxMs}, {"stallMaxOutsideMs", m_stallMaxOutsideMs},
                {"stallsOutside", m_stallsOutside}, {"stalls", stalls}};
    }
};

} // namespace

void installWindowProbe(QQuickWindow *window, Store *store)
{
    if (!window || !store || qgetenv("VELLORAN_TEST_WINDOW_PROBE") != "1")
        return;
    new WindowProbe(window, store);
}
