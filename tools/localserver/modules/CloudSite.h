// The maker's account site, served on a loopback port of its own: password
// sign-in, the browser sign-in page with its one-time code, the code exchange
// and the account's server list. Accounts and tokens live in the data file
// ("cloudSite"); codes, switches, faults and the request log are per run.
#pragma once

#include "LocalServer.h"
#include "core/Module.h"
#include "net/HttpConnection.h"
#include "net/Listener.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QUrl>

#include <deque>

namespace localserver {

class CloudSite : public QObject, public Module, public HttpHost {
    Q_OBJECT
public:
    explicit CloudSite(Service &s);
    ~CloudSite() override;
    QString name() const override { return QStringLiteral("cloudSite"); }
    void install() override;
    void seedDemo() override;
    QJsonObject save() const override;
    void load(const QJsonObject &o) override;
    void reset() override;

    QString start(const QString &host, quint16 port);
    void stop();
    QUrl baseUrl() const; // "http://<host>:<port>/", empty before start

    void setAccount(const LocalServer::CloudAccount &a);
    void revokeTokens(const QString &email); // "" = every account
    LocalServer::CloudSwitches switches;
    void addFault(const LocalServer::Fault &f) { m_faults.append(f); }
    void clearFaults() { m_faults.clear(); }
    QList<LocalServer::LogEntry> log() const { return {m_log.begin(), m_log.end()}; }
    void clearLog() { m_log.clear(); }
    QString demoPassword() const { return m_demoPassword; }

    // HttpHost
    void handleRequest(HttpConnection *c, const HttpRequest &req) override;
    void logEarlyReply(HttpConnection *, const HttpRequest &, int) override {}
    void logConnectionEvent(int, bool, const QString &, const QString &) override {}
    bool tlsEnabled() const override { return false; }
    QSslConfiguration tlsConfiguration() const override { return {}; }
    HttpLimits httpLimits() const override;

private:
    struct Code {
        QString email, challenge;
        qint64 issuedMs = 0;
    };
    HttpResponse answer(const HttpRequest &req);
    HttpResponse loginPage(const HttpRequest &req, const QString &challenge, const QString &note,
                           const QString &email = {});
    HttpResponse issueCode(const QString &email, const QString &challenge);
    const LocalServer::CloudAccount *account(const QString &email) const;
    QString newToken(const QString &email);
    void appendLog(const HttpRequest &req, int status, const QString &fault);

    Listener m_listener;
    QString m_host;
    int m_nextConnection = 1;
    qint64 m_seq = 0;
    QList<LocalServer::CloudAccount> m_accounts;
    QHash<QString, QString> m_tokens; // token -> e-mail
    QHash<QString, Code> m_codes;
    QList<LocalServer::Fault> m_faults;
    std::deque<LocalServer::LogEntry> m_log;
    QString m_demoPassword;
};

} // namespace localserver
