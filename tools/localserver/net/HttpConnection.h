// One client connection: sniffs plain or TLS from the first byte, reads HTTP/1.1
// requests (keep-alive, chunked bodies, limits) and writes the answers.
//
// Written on QTcpServer/QSslSocket instead of QtHttpServer because this server must
// serve plain and TLS on one port, answer too-large requests before reading them,
// and drop, hang or cut answers at the byte level for tests.
#pragma once

#include "net/Http.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace localserver {

class HttpConnection;

struct HttpLimits {
    qint64 maxHeaderBytes = 64 * 1024;
    qint64 maxBodyBytes = 64LL * 1024 * 1024;
    int headerTimeoutMs = 10000;
    int idleTimeoutMs = 120000;
};

// What a connection needs from the server around it.
class HttpHost {
public:
    virtual ~HttpHost() = default;
    // Called with a whole request; the host answers later through respond(), drop() or hang().
    virtual void handleRequest(HttpConnection *c, const HttpRequest &req) = 0;
    // Answers the connection made itself (bad request, limits) and connection events.
    virtual void logEarlyReply(HttpConnection *c, const HttpRequest &partial, int status) = 0;
    virtual void logConnectionEvent(int connection, bool tls, const QString &event, const QString &note) = 0;
    virtual bool tlsEnabled() const = 0;
    virtual QSslConfiguration tlsConfiguration() const = 0;
    virtual HttpLimits httpLimits() const = 0;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(qintptr descriptor, HttpHost *host, int id, QObject *parent = nullptr);
    ~HttpConnection() override;

    int id() const { return m_id; }
    bool isTls() const { return m_tls; }
    bool busy() const { return m_busy; }

    void respond(const HttpResponse &r, bool close = false);
    void respondTruncated(const HttpResponse &r);
    // The head of `r` without a length, then `bytes` generated body bytes, written
    // as the peer takes them; then nothing more, the connection left open.
    void respondEndless(const HttpResponse &r, qint64 bytes);
    void drop();
    void hang();
    // Hands the socket over (WebSocket upgrade); this object deletes itself afterwards.
    QSslSocket *takeSocket(QByteArray *leftover);

signals:
    void closed();

private:
    enum class State { Sniff, Handshake, Head, Body, Waiting, Done };
    void onReadyRead();
    void process();
    bool parseHead(qsizetype end);
    bool readBody();
    void earlyError(int status, const QString &text);
    void finishRequest();
    QByteArray serialise(const HttpResponse &r, bool close, qint64 bodyLength) const;
    void closeAfterWrite();
    void pumpEndless();

    QSslSocket *m_socket;
    HttpHost *m_host;
    int m_id;
    bool m_tls = false;
    bool m_busy = false;
    bool m_closeAfter = false;
    qint64 m_endlessLeft = 0;
    State m_state = State::Sniff;
    QByteArray m_buf;
    HttpRequest m_req;
    qint64 m_contentLength = 0;
    bool m_chunked = false;
    QTimer m_timer;
};

} // namespace localserver
