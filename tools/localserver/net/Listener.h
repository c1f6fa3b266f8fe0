// The listening socket: loopback addresses only, a connection limit, and a raw
// descriptor handed to the server for each new connection (sniffed there).
#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <functional>

namespace localserver {

// Resolves "localhost" to 127.0.0.1 without DNS; null address when the text is no loopback address.
QHostAddress loopbackAddress(const QString &host);
QString loopbackRefusal(const QString &host, quint16 port);

class Listener : public QTcpServer {
    Q_OBJECT
public:
    explicit Listener(std::function<void(qintptr)> onConnection, QObject *parent = nullptr)
        : QTcpServer(parent), m_onConnection(std::move(onConnection))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_onConnection(descriptor); }

private:
    std::function<void(qintptr)> m_onConnection;
};

} // namespace localserver
