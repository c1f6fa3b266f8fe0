/*
 * Mirrors the Mac's screen by requesting screenshots and fetching frames, and sends input commands
 * to it. The live loop, a manual refresh and the refresh after a command all meet in
 * fetchAndApply(), which decodes on a worker thread and hands the image to applyFrame().
 * Coroutines outlive the calls that start them, so they hold guarded pointers and their own
 * client, and check the guard before using the controller. A generation number decides which live
 * loop may continue.
 */
#include "ScreenControlController.h"

#include "ScreenGeometry.h"

#include "api/Api.h"
#include "util/Timing.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using namespace std::chrono_literals;

namespace {

QJsonObject screenshotCommand() { return QJsonObject{{QStringLiteral("action"), QStringLiteral("screenshot")}}; }

} // namespace

// Asks for a new screenshot, waits for it to be taken, then fetches it.
QCoro::Task<> ScreenControlController::refreshWith(QPointer<Store> store, QPointer<ScreenControlController> self)
{
    // The client is held by the coroutine itself, so the store may go away during the waits below.
    const std::optional<Api> api = store ? store->api() : std::nullopt;
    if (!api)
        co_return;
    co_await api->controlCmd(screenshotCommand());
    co_await Timing::instance().sleep(700ms);
    co_await fetchAndApply(*api, self);
}

ScreenControlController::ScreenControlController(QObject *parent) : QObject(parent) {}

ScreenControlController::~ScreenControlController() = default;

void ScreenControlController::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    Q_EMIT storeChanged();
}

void ScreenControlController::setTypeText(const QString &text)
{
    if (m_typeText == text)
        return;
    m_typeText = text;
    Q_EMIT typeTextChanged();
}

void ScreenControlController::setLive(bool live)
{
    if (m_live == live)
        return;
    m_live = live;
    Q_EMIT liveChanged();
}

void ScreenControlController::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    Q_EMIT sendingChanged();
}

void ScreenControlController::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

QRectF ScreenControlController::fittedRect(qreal w, qreal h, double aspect) const
{
    return ScreenGeometry::fittedRect(w, h, aspect);
}

QPointF ScreenControlController::aimPoint(const QRectF &rect) const
{
    // Before any tap lastTap() is (0, 0), which gives the rectangle's top left corner; hasAim()
    // tells the two cases apart.
    return ScreenGeometry::aimPoint(lastTap(), rect);
}

void ScreenControlController::start()
{
    // Outdates a loop that is still running, so calling start() twice leaves one loop.
    ++m_generation;
    liveLoop(m_generation);
}

void ScreenControlController::stop()
{
    ++m_generation;
    // Cleared here and not by the loop on its way out. Say loop 1 sleeps while stop() makes the
    // generation 2 and start() makes it 3: loop 1 wakes, sees 1 ≠ 3 and leaves, and must not clear
    // the flag that loop 3 has set.
    setRunning(false);
}

QCoro::Task<> ScreenControlController::liveLoop(quint64 generation)
{
    QPointer self = this;
    // One client serves the whole loop; without one the loop never runs.
    const std::optional<Api> api = m_store ? m_store->api() : std::nullopt;
    if (!api)
        co_return;
    setRunning(true);
    // Sent even while paused, so that a picture has been asked for before the first fetch.
    co_await api->controlCmd(screenshotCommand());
    // The guard comes first: m_generation can be read only while the controller exists.
    while (self && m_generation == generation) {
        if (m_live) {
            co_await fetchAndApply(*api, self);
            if (!self || m_generation != generation)
                break;
            // Paused while the frame was on its way: ask the Mac for nothing more.
            if (!m_live)
                continue;
            // Asks for the picture the next pass will fetch, which gives the Mac the pause below
            // to take it.
            co_await api->controlCmd(screenshotCommand());
            if (!self || m_generation != generation)
                break;
        }
        // Also reached while paused. The loop then just ticks, and picks up again at the first
        // pass that finds m_live true; without the wait it would spin.
        co_await Timing::instance().sleep(1200ms);
    }
}

void ScreenControlController::refreshNow()
{
    runRefresh();
}

QCoro::Task<> ScreenControlController::runRefresh()
{
    // Both arguments become guarded pointers, and no member is used after the wait.
    co_await refreshWith(m_store, this);
}

void ScreenControlController::send(const QJsonObject &cmd)
{
    runSend(cmd);
}

// The command is taken by value because callers pass temporaries, which are gone once the
// coroutine first suspends.
QCoro::Task<> ScreenControlController::runSend(QJsonObject cmd)
{
    // Everything after the first suspension may outlive the window: the command
    // and its follow-up refresh still go, only their results are dropped.
    QPointer self = this;
    QPointer<Store> store = m_store;
    const std::optional<Api> api = store ? store->api() : std::nullopt;
    if (!api)
        co_return;
    // Stays set through the command, the 900 ms pause and the refresh with its own 700 ms, so for
    // at least 1.6 s.
    setSending(true);
    co_await api->controlCmd(cmd);
    co_await Timing::instance().sleep(900ms);
    co_await refreshWith(store, self);
    if (self)
        self->setSending(false);
}

void ScreenControlController::tap(qreal x, qreal y, qreal areaW, qreal areaH)
{
    // The area must be the one the picture is shown in, or the fractions point at another spot.
    // Taps on the margins beside the picture give none and send nothing.
    const auto fraction = ScreenGeometry::tapFraction(QPointF(x, y), ScreenGeometry::fittedRect(areaW, areaH, m_aspect));
    if (!fraction)
        return;
    // Kept after the click: sendType() adds the same spot to the text it sends.
    m_lastTap = *fraction;
    Q_EMIT aimChanged();
    send(QJsonObject{{QStringLiteral("action"), QStringLiteral("click")},
                     {QStringLiteral("fx"), fraction->x()},
                     {QStringLiteral("fy"), fraction->y()}});
}

void ScreenControlController::sendType()
{
    if (m_typeText.isEmpty())
        return;
    const QString text = m_typeText;  // exactly as typed, not trimmed
    // Clears the field without waiting for the outcome; the text was copied first because this
    // empties the member.
    setTypeText(QString());
    QJsonObject cmd{{QStringLiteral("action"), QStringLiteral("type")}, {QStringLiteral("text"), text}};
    // Before any tap the command goes out without coordinates.
    if (m_lastTap) {
        cmd.insert(QStringLiteral("fx"), m_lastTap->x());
        cmd.insert(QStringLiteral("fy"), m_lastTap->y());
    }
    send(cmd);
}

void ScreenControlController::sendKey(const QString &combo)
{
    send(QJsonObject{{QStringLiteral("action"), QStringLiteral("key")}, {QStringLiteral("combo"), combo}});
}

void ScreenControlController::scroll(int dy)
{
    // Scrolls at the middle of the screen, wherever the last tap was.
    send(QJsonObject{{QStringLiteral("action"), QStringLiteral("scroll")},
                     {QStringLiteral("fx"), 0.5},
                     {QStringLiteral("fy"), 0.5},
                     {QStringLiteral("dy"), dy}});
}

QImage ScreenControlController::decodeFrame(const QByteArray &bytes)
{
    // QBuffer needs a non-const array that outlives it; the copy shares its data with the
    // original.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The reader keeps to Qt's allocation limit: a huge frame is refused, not allocated.
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QCoro::Task<> ScreenControlController::fetchAndApply(Api api, QPointer<ScreenControlController> self)
{
    std::optional<QByteArray> bytes = co_await api.controlFrame();
    // Nothing is decoded when the fetch failed or the controller has gone.
    if (!bytes || !self)
        co_return;
    // A named future, so the co_await reads no temporary.
    QFuture<QImage> decoding = QtConcurrent::run([body = std::move(*bytes)] { return decodeFrame(body); });
    // The worker runs a static function on bytes it owns, so the controller may be destroyed
    // meanwhile.
    QImage image = co_await decoding;
    if (self)
        self->applyFrame(std::move(image));
}

void ScreenControlController::applyFrame(QImage image)
{
    if (image.isNull())
        return;  // no picture: the previous one stays
    // Stored before the signal, since listeners read the frame back from here.
    m_frame = std::move(image);
    Q_EMIT frameChanged();
    if (m_frame.width() > 0 && m_frame.height() > 0) {
        const double aspect = double(m_frame.width()) / double(m_frame.height());
        // Frames of equal size divide to exactly the same value, so the signal marks a real change
        // of shape: a first 1920×1200 frame gives 1.6 in place of the initial 1.545 or so.
        if (aspect != m_aspect) {
            m_aspect = aspect;
            Q_EMIT aspectChanged();
        }
    }
}
