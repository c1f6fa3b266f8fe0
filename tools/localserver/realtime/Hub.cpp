/*
 * Tracks the open sockets of each user and turns events into frames for them. add() registers a
 * connection, gives it the current pong and freeze settings and sends it the presence snapshot.
 * Its closed signal later leads to removed(), which takes the entry out and announces the user
 * offline once no socket is left, unless the user is virtual. send() and sendAll() pick the
 * receivers and go through deliver(), which serializes the event, while sendRaw() hands its
 * payload straight to the connections. Virtual users count as online in presence without having a
 * socket.
 */
#include "realtime/Hub.h"

#include "core/Service.h"

namespace localserver {

// Passing 0 counts the sockets of all users. Entries whose connection object was deleted are
// skipped, as their QPointer has become null.
int Hub::count(qint64 userId) const
{
    int n = 0;
    for (const Socket &s : m_sockets)
        if (s.ws && (userId == 0 || s.userId == userId))
            ++n;
    return n;
}

QList<qint64> Hub::onlineIds() const
{
    QList<qint64> ids = m_virtual;
    for (const Socket &s : m_sockets)
        if (s.ws && !ids.contains(s.userId))
            ids << s.userId;
    std::sort(ids.begin(), ids.end());
    return ids;
}

void Hub::add(WebSocketConnection *ws, qint64 userId, const QString &device, const QString &app)
{
    // Must be worked out before the append: online() would then already count this socket, and the
    // online event would never go out.
    const bool first = !online(userId) && !m_virtual.contains(userId);
    m_sockets.append({ws, userId, device, app});
    ws->setPongMode(m_pong, m_pongDelay);
    ws->setFrozen(m_frozen);
    connect(ws, &WebSocketConnection::frameLogged, this,
            [this, ws, userId](const QString &dir, int opcode, const QByteArray &payload, int code, const QString &note) {
                LocalServer::FrameEntry e;
                e.socket = ws->id();
                e.userId = userId;
                e.dir = dir;
                e.opcode = opcode;
                e.payload = payload;
                e.closeCode = code;
                e.note = note;
                m_s.logFrame(e);
            });
    connect(ws, &WebSocketConnection::closed, this, [this, ws](int code) { removed(ws, code); });
    emit m_s.facade->socketOpened(userId);
    // The snapshot is the new socket's first event; then everyone hears that the user came online.
    QJsonArray ids;
    for (qint64 id : onlineIds())
        ids.append(id);
    deliver(ws, userId, QJsonObject{{QStringLiteral("type"), QStringLiteral("presenceSnapshot")},
                                    {QStringLiteral("onlineIds"), ids}});
    if (first)
        sendAll(QJsonObject{{QStringLiteral("type"), QStringLiteral("presence")},
                            {QStringLiteral("userId"), userId},
                            {QStringLiteral("online"), true}});
}

void Hub::removed(WebSocketConnection *ws, int code)
{
    qint64 userId = 0;
    for (qsizetype i = 0; i < m_sockets.size(); ++i)
        if (m_sockets[i].ws == ws || !m_sockets[i].ws) {
            if (m_sockets[i].ws == ws)
                userId = m_sockets[i].userId;
            // The post-decrement removes entry i and steps back, so the loop's ++i lands on the
            // entry that moved into its place.
            m_sockets.removeAt(i--);
        }
    // No entry matched, as when closed arrives again for a socket already taken out, so nobody is
    // told twice.
    if (!userId)
        return;
    emit m_s.facade->socketClosed(userId, code);
    // Runs after the entry is gone: with two sockets, closing one leaves count() at 1 and nothing
    // is announced.
    if (!online(userId) && !m_virtual.contains(userId)) {
        const qint64 now = m_s.now();
        if (User *u = m_s.state.user(userId))
            u->lastSeen = now;
        sendAll(QJsonObject{{QStringLiteral("type"), QStringLiteral("presence")},
                            {QStringLiteral("userId"), userId},
                            {QStringLiteral("online"), false},
                            {QStringLiteral("lastSeen"), now}});
        m_s.changed();
    }
}

void Hub::deliver(WebSocketConnection *ws, qint64 userId, const QJsonObject &event)
{
    const QByteArray bytes = compactJson(event);
    if (m_binary)
        ws->sendBinary(bytes);
    else
        ws->sendText(bytes);
    emit m_s.facade->eventSent(userId, event.value(QStringLiteral("type")).toString().toUtf8());
}

void Hub::send(const QList<qint64> &users, const QJsonObject &event, WebSocketConnection *except)
{
    if (event.isEmpty())
        return;
    // Loops over a copy, because a closed signal during sending would make removed() change
    // m_sockets under the loop.
    const QList<Socket> sockets = m_sockets;
    for (const Socket &s : sockets)
        if (s.ws && s.ws != except && s.ws->isOpen() && users.contains(s.userId))
            deliver(s.ws, s.userId, event);
}

void Hub::sendAll(const QJsonObject &event)
{
    const QList<Socket> sockets = m_sockets;
    for (const Socket &s : sockets)
        if (s.ws && s.ws->isOpen())
            deliver(s.ws, s.userId, event);
}

void Hub::sendRaw(qint64 userId, int opcode, const QByteArray &payload)
{
    const QList<Socket> sockets = m_sockets;
    for (const Socket &s : sockets)
        if (s.ws && (userId == 0 || s.userId == userId))
            s.ws->sendRaw(opcode, payload);
}

void Hub::setPongMode(WebSocketConnection::PongMode mode, int delayMs)
{
    m_pong = mode;
    m_pongDelay = delayMs;
    for (const Socket &s : std::as_const(m_sockets))
        if (s.ws)
            s.ws->setPongMode(mode, delayMs);
}

void Hub::setFrozen(bool frozen)
{
    m_frozen = frozen;
    for (const Socket &s : std::as_const(m_sockets))
        if (s.ws)
            s.ws->setFrozen(frozen);
}

void Hub::closeAll(qint64 userId, int code, const QString &reason)
{
    const QList<Socket> sockets = m_sockets;
    for (const Socket &s : sockets)
        if (s.ws && (userId == 0 || s.userId == userId))
            s.ws->close(code, reason);
}

void Hub::dropAll(qint64 userId)
{
    const QList<Socket> sockets = m_sockets;
    for (const Socket &s : sockets)
        if (s.ws && (userId == 0 || s.userId == userId))
            s.ws->drop();
}

void Hub::disconnectAll()
{
    const QList<Socket> sockets = m_sockets;
    for (const Socket &s : sockets)
        if (s.ws) {
            // Cut first, so that closing does not call removed() and send offline events to the
            // sockets still waiting their turn.
            disconnect(s.ws, nullptr, this, nullptr);
            s.ws->close(1001, QStringLiteral("server going away"));
        }
    m_sockets.clear();
    m_virtual.clear();
}

// Sends no presence event itself; the change shows in the next snapshot. Switching a user on twice
// keeps one entry.
void Hub::setVirtualOnline(qint64 userId, bool on)
{
    if (on && !m_virtual.contains(userId))
        m_virtual << userId;
    if (!on)
        m_virtual.removeAll(userId);
}

} // namespace localserver
