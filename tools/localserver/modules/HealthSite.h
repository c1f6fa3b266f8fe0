// Watched websites' health endpoints, served on a loopback port of their own (a
// site is never on the chat server's origin): "GET health/<name>" answers the
// record set for that name, 503 for an empty record, 404 for an unknown name;
// "GET /" answers a small landing page (what the sites' thumbnails show).
// The records live in the server state ("siteHealth").
#pragma once

#include "LocalServer.h"
#include "core/Module.h"
#include "net/HttpConnection.h"
#include "net/Listener.h"

#include <QObject>
#include <QUrl>

#include <deque>

namespace localserver {

class HealthSite : public QObject, public Module, public HttpHost {
    Q_OBJECT
public:
    explicit HealthSite(Service &s);
    ~HealthSite() override;
    QString name() const override { return QStringLiteral("healthSite"); }
    void install() override {}

    // "" or the error, as the chat server's own start().
    QString start(const QString &host, quint16 port);
    void stop();
    QUrl baseUrl() const; // "http://<host>:<port>/", empty before start

    // Scripted faults (status, body, headers such as a redirect's "Location",
    // delayMs; a fault without status delays the real answer) and the request
    // log, headers kept as sent.
    void addFault(const LocalServer::Fault &f) { m_faults.append(f); }
    void clearFaults() { m_faults.clear(); }
    QList<LocalServer::LogEntry> log() const { return {m_log.begin(), m_log.end()}; }
    void clearLog() { m_log.clear(); }

    // HttpHost
    void handleRequest(HttpConnection *c, const HttpRequest &req) override;
    void logEarlyReply(HttpConnection *, const HttpRequest &, int) override {}
    void logConnectionEvent(int, bool, const QString &, const QString &) override {}
    bool tlsEnabled() const override { return false; }
    QSslConfiguration tlsConfiguration() const override { return {}; }
    HttpLimits httpLimits() const override;

private:
    HttpResponse answer(const HttpRequest &req) const;
    void appendLog(const HttpRequest &req, int status, const QString &fault);
    QList<LocalServer::Fault> m_faults;
    std::deque<LocalServer::LogEntry> m_log;
    qint64 m_seq = 0;
    Listener m_listener;
    QString m_host;
    int m_nextConnection = 1;
};

} // namespace localserver
