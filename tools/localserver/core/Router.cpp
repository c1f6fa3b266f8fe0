/*
 * Finds the handler for a method and path, and gives handlers the checked id and caller they ask
 * for. Routes are tried in the order they were added, so the first full match wins. Ctx reports
 * bad ids and tokens as HttpError, which Service::run() turns into replies.
 */
#include "core/Router.h"

#include "core/Service.h"

namespace localserver {

bool pathMatches(const QString &pattern, const QString &path, QStringList *captured)
{
    const QStringList p = pattern.split(QLatin1Char('/'));
    const QStringList s = path.split(QLatin1Char('/'));
    QStringList caps;
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p[i] == QLatin1String("**")) {
            caps << s.mid(i).join(QLatin1Char('/'));
            if (captured)
                *captured = caps;
            return true;
        }
        if (i >= s.size())
            return false;
        if (p[i] == QLatin1String("*")) {
            if (s[i].isEmpty())
                return false;
            caps << s[i];
        } else if (p[i] != s[i]) {
            return false;
        }
    }
    if (p.size() != s.size())
        return false;
    if (captured)
        *captured = caps;
    return true;
}

void Router::add(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.append({method, pattern.split(QLatin1Char('/')), std::move(handler)});
}

Router::Match Router::match(const QByteArray &method, const QString &path) const
{
    Match m;
    for (const Route &r : m_routes) {
        QStringList caps;
        if (!pathMatches(r.segments.join(QLatin1Char('/')), path, &caps))
            continue;
        if (r.method == method) {
            // The pointer leads into m_routes, so no route may be added while a Match is in use.
            m.handler = &r.handler;
            m.params = caps;
            return m;
        }
        if (!m.allowed.contains(QString::fromLatin1(r.method)))
            m.allowed << QString::fromLatin1(r.method);
    }
    return m;
}

qint64 Ctx::id(int index) const
{
    const QString t = params.value(index);
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // toLongLong() would also take "+7" or " 7", so each character must be a digit; a missing
    // capture is empty text and ends as 404.
    for (QChar c : t)
        ok = ok && c.isDigit();
    if (!ok || v <= 0 || v >= (qint64(1) << 40))
        throw HttpError(404, QStringLiteral("not found"));
    return v;
}

qint64 Ctx::userId() const { return s.authenticate(req); }

User &Ctx::me() const
{
    User *u = s.state.user(userId());
    if (!u)
        throw HttpError(401, QStringLiteral("missing or invalid token"));
    return *u;
}

} // namespace localserver
