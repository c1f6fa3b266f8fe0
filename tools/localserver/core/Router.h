// Method and path routing. Patterns are "/"-separated segments without the leading
// "/"; "*" matches one segment (captured), a trailing "**" the rest of the path.
#pragma once

#include "core/JsonBody.h"
#include "net/Http.h"

#include <QStringList>
#include <functional>

namespace localserver {

class Service;
struct User;

struct Ctx {
    Service &s;
    const HttpRequest &req;
    QStringList params;

    // A captured id: decimal, positive, below 2^40; else 404 "not found".
    qint64 id(int index = 0) const;
    // The caller's user id from the bearer token; 401 without a valid one.
    qint64 userId() const;
    User &me() const;
    JsonBody body(bool allowEmpty = false) const { return JsonBody(req.body, allowEmpty); }
};

using Handler = std::function<HttpResponse(Ctx &)>;

class Router {
public:
    void add(const QByteArray &method, const QString &pattern, Handler handler);
    struct Match {
        const Handler *handler = nullptr;
        QStringList params;
        QStringList allowed; // methods of a matching path with another method
    };
    Match match(const QByteArray &method, const QString &path) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    QList<Route> m_routes;
};

// "*" in a fault or route pattern matches one segment.
bool pathMatches(const QString &pattern, const QString &path, QStringList *captured = nullptr);

} // namespace localserver
