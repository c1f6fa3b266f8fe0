// Open WebSockets per user: event routing, presence, pong modes and socket faults.
#pragma once

#include "net/WebSocketConnection.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

namespace localserver {

class Service;

class Hub : public QObject {
    Q_OBJECT
public:
    struct Socket {
        QPointer<WebSocketConnection> ws;
        qint64 userId = 0;
        QString device, app;
    };

    explicit Hub(Service &s) : m_s(s) {}

    void add(WebSocketConnection *ws, qint64 userId, const QString &device, const QString &app);
    const QList<Socket> &sockets() const { return m_sockets; }
    int count(qint64 userId) const;
    bool online(qint64 userId) const { return count(userId) > 0; }
    QList<qint64> onlineIds() const;

    // Sends an event to every socket of the given users, except one socket.
    void send(const QList<qint64> &users, const QJsonObject &event, WebSocketConnection *except = nullptr);
    void sendAll(const QJsonObject &event);
    void sendRaw(qint64 userId, int opcode, const QByteArray &payload);

    void setPongMode(WebSocketConnection::PongMode mode, int delayMs);
    void setFrozen(bool frozen);
    void setBinary(bool binary) { m_binary = binary; }
    void closeAll(qint64 userId, int code, const QString &reason);
    void dropAll(qint64 userId);
    void disconnectAll();
    // Fake sockets that stand in for users online without a connection (demo "bob").
    void setVirtualOnline(qint64 userId, bool online);

private:
    void removed(WebSocketConnection *ws, int code);
    void deliver(WebSocketConnection *ws, qint64 userId, const QJsonObject &event);

    Service &m_s;
    QList<Socket> m_sockets;
    QList<qint64> m_virtual;
    WebSocketConnection::PongMode m_pong = WebSocketConnection::PongMode::Answer;
    int m_pongDelay = 0;
    bool m_frozen = false;
    bool m_binary = false;
};

} // namespace localserver
