/*
 * Serves a small loopback HTTP site with a landing page and one health report per site, read from
 * s.state.siteHealth. The listener makes an HttpConnection for each socket, and requests come back
 * through handleRequest. There the first matching fault may replace, delay or cut off the reply;
 * without a fault status, answer builds it. Requests are logged before the reply goes out.
 */
#include "modules/HealthSite.h"

#include "core/Router.h"
#include "core/Service.h"

#include <QPointer>
#include <QTimer>

namespace localserver {

HealthSite::HealthSite(Service &s)
    : Module(s), m_listener([this](qintptr fd) { new HttpConnection(fd, this, m_nextConnection++, this); })
{
}

HealthSite::~HealthSite()
{
    m_listener.close();
    // Connections report to this object: they go before it does.
    const QObjectList kids = children();
    // Goes through a copy of the child list, since deleting a child takes it out of the parent's
    // own list.
    for (QObject *c : kids)
        if (qobject_cast<HttpConnection *>(c))
            delete c;
}

// Returns an empty string on success and the error text otherwise. A refused address returns
// before the running listener is closed.
QString HealthSite::start(const QString &host, quint16 port)
{
    const QHostAddress address = loopbackAddress(host);
    if (address.isNull())
        return loopbackRefusal(host, port);
    m_listener.close();
    if (!m_listener.listen(address, port)) {
        if (m_listener.serverError() == QAbstractSocket::AddressInUseError)
            return QStringLiteral("%1:%2 is already in use").arg(host).arg(port);
        return QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(m_listener.errorString());
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port.
    m_host = address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[::1]") : address.toString();
    return {};
}

void HealthSite::stop()
{
    m_listener.close();
}

QUrl HealthSite::baseUrl() const
{
    if (!m_listener.isListening())
        return {};
    // The port comes from the listener, so it is the one really in use.
    return QUrl(QStringLiteral("http://%1:%2/").arg(m_host).arg(m_listener.serverPort()));
}

HttpLimits HealthSite::httpLimits() const
{
    HttpLimits l = s.httpLimits();
    l.maxBodyBytes = 64 * 1024;
    return l;
}

HttpResponse HealthSite::answer(const HttpRequest &req) const
{
    // The sites' landing page: what their thumbnails show.
    if (req.path.isEmpty() && req.method == "GET") {
        HttpResponse page;
        page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
        page.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Demo site</title><style>"
                    "body{margin:0;font:28px sans-serif;background:#fafaf7;color:#222}"
                    "header{background:#1f7a5c;color:#fff;height:380px;padding:80px 90px;box-sizing:border-box}"
                    "h1{font-size:84px;margin:0 0 24px}p{margin:40px 90px}</style></head><body>"
                    "<header><h1>Demo site</h1><div>Staging build, watched by Velloran</div></header>"
                    "<p>Everything this site serves is made up by the local chat server.</p></body></html>";
        return page;
    }
    // Paths have no leading slash here: "health/shop" splits into two parts and passes, while
    // "health/" has an empty name and gets 404.
    const QStringList parts = req.path.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[0] != QLatin1String("health") || parts[1].isEmpty())
        return HttpResponse::error(404, QStringLiteral("not found"));
    if (req.method != "GET")
        return HttpResponse::error(405, QStringLiteral("method not allowed")).with("Allow", "GET");
    const auto it = s.state.siteHealth.constFind(parts[1]);
    if (it == s.state.siteHealth.constEnd())
        return HttpResponse::error(404, QStringLiteral("no such site"));
    // A site that is known but has an empty report plays the part of one that is down: 503, not
    // 404.
    if (it->isEmpty())
        return HttpResponse::error(503, QStringLiteral("site unavailable"));
    return HttpResponse::json(*it);
}

void HealthSite::appendLog(const HttpRequest &req, int status, const QString &fault)
{
    LocalServer::LogEntry e;
    e.seq = ++m_seq;
    e.atMs = s.now();
    e.event = QStringLiteral("request");
    e.connection = req.connection;
    e.method = req.method;
    e.target = req.target;
    e.path = req.path;
    e.headers = req.headers;
    e.body = req.body;
    e.bodyLength = req.body.size();
    e.status = status;
    e.fault = fault;
    m_log.push_back(std::move(e));
    // Keeps the newest 2000 entries. The sequence numbers run on, so dropped ones show as a gap.
    while (m_log.size() > 2000)
        m_log.pop_front();
}

void HealthSite::handleRequest(HttpConnection *c, const HttpRequest &req)
{
    HttpResponse r;
    QString faultName;
    int delayMs = 0;
    bool drop = false;
    bool hang = false;
    bool faulted = false;
    // Only the first match applies. A fault with status 0 keeps the normal answer but can still
    // delay, drop or hang it. With times at 2 it is removed on its second use; at 0 it stays. Its
    // values are copied out first because removal ends f.
    for (int i = 0; i < m_faults.size(); ++i) {
        LocalServer::Fault &f = m_faults[i];
        if ((f.method != "*" && f.method != req.method) || !pathMatches(f.path, req.path))
            continue;
        faulted = f.status > 0;
        if (faulted) {
            r.status = f.status;
            r.headers = f.headers;
            r.body = f.body;
        }
        faultName = QStringLiteral("%1 %2").arg(QString::fromLatin1(f.method), f.path);
        delayMs = f.delayMs;
        drop = f.drop;
        hang = f.hang;
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        break;
    }
    if (!faulted)
        r = answer(req);
    // Status 0 records that no reply was sent.
    appendLog(req, drop || hang ? 0 : r.status, faultName);
    if (drop) {
        c->drop();
        return;
    }
    if (hang) {
        c->hang();
        return;
    }
    if (delayMs <= 0) {
        c->respond(r);
        return;
    }
    // The connection may close during the delay, so the timer holds a guarded pointer that turns
    // null.
    QPointer<HttpConnection> conn(c);
    QTimer::singleShot(delayMs, this, [conn, r] {
        if (conn)
            conn->respond(r);
    });
}

} // namespace localserver
