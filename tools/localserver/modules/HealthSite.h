// Watched websites' health endpoints, served on a loopback port of their own (a
// site is never on the chat server's origin): "GET health/<name>" answers the
// record set for that name, 503 for an empty record, 404 for an unknown name.
// The records live in the server state ("siteHealth").
#pragma once

#include "core/Module.h"
#include "net/HttpConnection.h"
#include "net/Listener.h"

#include <QObject>
#include <QUrl>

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

    // HttpHost
    void handleRequest(HttpConnection *c, const HttpRequest &req) override;
    void logEarlyReply(HttpConnection *, const HttpRequest &, int) override {}
    void logConnectionEvent(int, bool, const QString &, const QString &) override {}
    bool tlsEnabled() const override { return false; }
    QSslConfiguration tlsConfiguration() const override { return {}; }
    HttpLimits httpLimits() const override;

private:
    HttpResponse answer(const HttpRequest &req) const;
    Listener m_listener;
    QString m_host;
    int m_nextConnection = 1;
};

} // namespace localserver
