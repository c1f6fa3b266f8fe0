// The primary WebSocket link: open, confirm by the first pong, ping every 20 s,
// hand every frame to the dispatcher, and reconnect with back-off after a failure.
// Every step compares its socket with `ws` by identity before it changes anything,
// so whatever a replaced socket reports is ignored.
#include "store/Store.h"

#include "api/NetSession.h"
#include "api/WsLink.h"
#include "models/IDCodec.h"
#include "platform/BadgeSink.h"
#include "platform/Notifier.h"
#include "util/Timing.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <utility>

namespace {

using ms = std::chrono::milliseconds;
constexpr ms kPingPeriod{20'000};
constexpr double kMaxReconnectDelay = 15.0;

// Sends a text frame and forgets it; a closed link or a send error is ignored.
QCoro::Task<> sendQuietly(std::shared_ptr<WsLink> link, QString text)
{
    try {
        co_await link->sendText(std::move(text));
    } catch (const WsError &) {
    }
}

// Sends one ping and reports whether its pong came.
QCoro::Task<bool> pingOnce(std::shared_ptr<WsLink> link)
{
    try {
        co_await link->ping();
        co_return true;
    } catch (const WsError &) {
        co_return false;
    }
}

} // namespace

Store::Store(std::shared_ptr<SecretStore> secrets, std::shared_ptr<Notifier> notifier,
             std::shared_ptr<BadgeSink> badge, QObject *parent)
    : Store(std::move(secrets), parent)
{
    m_notifier = std::move(notifier);
    m_badge = std::move(badge);
}

void Store::connectWS()
{
    const auto client = api();
    if (!client)
        return;
    const auto url = client->wsURL();
    if (!url)
        return;
    if (const auto old = ws())
        old->close(1001);
    noteLinkGap(0);
    auto socket = NetSession::instance().openWebSocket(*url);
    setWs(socket);
    firstPongTask(socket);
    receiveLoop(socket);
}

void Store::noteLinkGap(qint64 server)
{
    ++linkGaps[server];
    for (auto it = messages().cbegin(); it != messages().cend(); ++it)
        if (IDCodec::serverId(it.key()) == server)
            staleHistories.insert(it.key());
}

QCoro::Task<> Store::firstPongTask(std::shared_ptr<WsLink> socket)
{
    QPointer<Store> self = this;
    const bool ponged = co_await pingOnce(socket);
    if (!self || self->ws() != socket)
        co_return;
    if (!ponged) {
        setWsConnected(false);
        scheduleReconnect();
        // The start's (or sign-in's) bootstrap waited for this socket: the list is read over
        // REST meanwhile.
        if (std::exchange(startSyncPending, false))
            co_await resync();
        co_return;
    }
    startSyncPending = false;
    // The server has registered the socket. A history made between the socket's start and
    // now (a send's local copy, a page read meanwhile) may lack what was sent before the
    // registration, like those held at the start: it is marked stale as they were.
    noteLinkGap(0);
    setWsConnected(true);
    setReconnectDelay(1.0);
    sendActive(appActive());
    co_await resync();
    if (!self)
        co_return;
    co_await flushPendingPrefs();
    if (!self)
        co_return;
    pingLoop(socket);
    startHostStatusPolling();
}

QCoro::Task<> Store::pingLoop(std::shared_ptr<WsLink> socket)
{
    QPointer<Store> self = this;
    for (;;) {
        co_await Timing::instance().sleep(kPingPeriod);
        if (!self || self->ws() != socket)
            co_return;
        // The pong is awaited beside the loop: the next ping goes out 20 s later whatever happens.
        [](QPointer<Store> self, std::shared_ptr<WsLink> socket) -> QCoro::Task<> {
            const bool ponged = co_await pingOnce(socket);
            if (ponged || !self || self->ws() != socket)
                co_return;
            self->setWsConnected(false);
            socket->close(1001);
            self->scheduleReconnect();
        }(self, socket);
    }
}

QCoro::Task<> Store::receiveLoop(std::shared_ptr<WsLink> socket)
{
    QPointer<Store> self = this;
    for (;;) {
        std::optional<WsFrame> frame;
        try {
            frame = co_await socket->receive();
        } catch (const WsError &) {
        }
        if (!self || self->ws() != socket)
            co_return;
        if (!frame) {
            setWsConnected(false);
            scheduleReconnect();
            co_return;
        }
        // A binary frame carries text only when its bytes are strict UTF-8; others are dropped.
        if (frame->text)
            handleEvent(*frame->text, 0);
    }
}

void Store::scheduleReconnect()
{
    if (!token() || reconnectScheduled())
        return;
    setReconnectScheduled(true);
    const double wait = reconnectDelay();
    setReconnectDelay(std::min(wait * 2.0, kMaxReconnectDelay));
    reconnectWait(wait);
}

QCoro::Task<> Store::reconnectWait(double seconds)
{
    QPointer<Store> self = this;
    co_await Timing::instance().sleep(ms(qRound64(seconds * 1000.0)));
    if (!self)
        co_return;
    setReconnectScheduled(false);
    if (token() && !wsConnected()) {
        // The link was lost, so the server may have gone and come back: the HTTP
        // connections cached from before are dropped rather than tried first. That
        // also lets go of what Qt's TLS layer keeps for as long as a connection stays
        // cached (every session ticket its sockets were sent, a few KB each).
        NetSession::dropCachedConnections();
        connectWS();
    }
}

bool Store::sendWS(const QJsonObject &payload)
{
    const auto socket = ws();
    if (!wsConnected() || !socket || !socket->isOpen())
        return false;
    sendQuietly(socket, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    return true;
}

void Store::sendActive(bool active)
{
    const QJsonObject frame{{QStringLiteral("type"), QStringLiteral("active")}, {QStringLiteral("active"), active}};
    sendWS(frame);
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    const auto sockets = extraWS();
    for (auto it = sockets.begin(); it != sockets.end(); ++it)
        if (extraWSConnected().value(it.key()) && it.value())
            sendQuietly(it.value(), text);
}

void Store::ensureConnected()
{
    startBuildPolling();
    for (const auto &profile : extraServers())
        if (!extraWSConnected().value(profile.serverId))
            connectExtraWSIfNeeded(profile.serverId);
    if (token() && !wsConnected())
        connectWS();
}
