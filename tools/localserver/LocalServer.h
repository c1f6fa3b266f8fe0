// Chat server on loopback for tests and for trying the app.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class LocalServer : public QObject {
    Q_OBJECT
public:
    explicit LocalServer(QObject *parent = nullptr);

    // Port 0 picks a free port.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void onConnection();

    QTcpServer m_server;
};
