#include "LocalServer.h"

#include <QTcpSocket>

LocalServer::LocalServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalServer::onConnection);
}

bool LocalServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void LocalServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // Answer once the request head is complete; nothing is implemented yet.
            if (!socket->property("answered").toBool() && socket->peek(65536).contains("\r\n\r\n")) {
                socket->setProperty("answered", true);
                const QByteArray body = R"({"error":"not implemented"})";
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            }
        });
    }
}
