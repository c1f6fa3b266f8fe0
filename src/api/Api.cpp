/*
 * Turns API calls into HTTP requests and their failures into texts a user can read. A call goes
 * through transport() or rawUpload(): endpointUrl() joins the base address, path and query,
 * authorize() adds the token, and NetSession sends the request. Both throw when no usable reply
 * came back, but return any reply that has an HTTP status, error statuses included, so the caller
 * must check the status and can get its text from errorMessage(). The WebSocket address is built
 * from the same base, with the token in its query instead of a header.
 */
#include "Api.h"

#include "NetSession.h"
#include "util/Util.h"

#include <QJsonDocument>
#include <QNetworkRequest>

// --- records ---------------------------------------------------------------------------

ControlAck ControlAck::fromJson(const Json::Obj &o)
{
    return ControlAck{o.opt<bool>(u"ok")};
}

QJsonObject ControlAck::toJson() const
{
    return Json::Out().opt(u"ok", ok);
}

// The values are matched to the members by position. Fingerprint and pubkey are both texts, so
// swapping them would still compile.
Api::ServerIdentityResponse Api::ServerIdentityResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QString>(u"fingerprint"), o.req<QString>(u"pubkey"), o.opt<QString>(u"platform")};
}

QJsonObject Api::ServerIdentityResponse::toJson() const
{
    return Json::Out().put(u"fingerprint", fingerprint).put(u"pubkey", pubkey).opt(u"platform", platform);
}

// Matched by position too: token first and fingerprint last, both texts.
Api::KeyAuthResponse Api::KeyAuthResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QString>(u"token"), o.req<User>(u"user"), o.req<QString>(u"fingerprint")};
}

QJsonObject Api::KeyAuthResponse::toJson() const
{
    return Json::Out().put(u"token", token).put(u"user", user).put(u"fingerprint", fingerprint);
}

// --- URLs --------------------------------------------------------------------------------

QUrl Api::endpointUrl(const QString &path, const Query &query) const
{
    QUrl url = base;
    // Taken in encoded form, so that escapes in the base path survive the join. A base path of
    // "/api" and the path "ws" give "/api/ws", and an empty base path gives "/ws". The path should
    // come without a leading slash, or the result has two.
    QString p = base.path(QUrl::FullyEncoded);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    p += path;
    // The text is already encoded. Tolerant mode reads its percent escapes as such, where decoded
    // mode would escape the percent signs again.
    url.setPath(p, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        // Encoded by hand: QUrlQuery would leave "+" as is, which servers read as a space.
        QString q = base.query(QUrl::FullyEncoded);
        // Appended to the query the base may already have: "a=1" plus the pair q, "x+y" gives
        // "a=1&q=x%2By". Without any pairs the base's query stays as it is.
        for (const auto &[name, value] : query) {
            if (!q.isEmpty())
                q += QLatin1Char('&');
            q += QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(q, QUrl::TolerantMode);
    }
    return url;
}

// Returns nothing without a token, or when the finished address is invalid or has no host.
std::optional<QUrl> Api::wsURL() const
{
    if (!token)
        return std::nullopt;
    QUrl url = Api(base).endpointUrl(QStringLiteral("ws"));
    const QString scheme = base.scheme();
    // https and wss become wss; every other scheme becomes ws.
    url.setScheme(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? QStringLiteral("wss")
                                                                                     : QStringLiteral("ws"));
    // Drops the query and fragment that came along from the base; the query is built anew below.
    url.setQuery(QString());
    url.setFragment(QString());
    const Query items{{QStringLiteral("token"), *token},
                      {QStringLiteral("device"), clientDeviceName()},
                      {QStringLiteral("app"), clientAppVersion()}};
    QString q;
    for (const auto &[name, value] : items) {
        if (!q.isEmpty())
            q += QLatin1Char('&');
        // The names are fixed plain words and go in as they are; only the values need encoding.
        q += name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    url.setQuery(q, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// --- errors --------------------------------------------------------------------------------

QString Api::friendlyMessage(QNetworkReply::NetworkError code, const QString &qtText, const QString &host)
{
    const QString label = host.isEmpty() ? QStringLiteral("the server") : QStringLiteral("\u201C") + host + QStringLiteral("\u201D");
    switch (code) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Can\u2019t reach ") + label
            + QStringLiteral(". This server is on your Tailscale network \u2014 check that Tailscale is connected.");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Can\u2019t connect to ") + label
            + QStringLiteral(". The server may be down, or you\u2019re off its network (Tailscale).");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("No internet connection.");
    case QNetworkReply::TimeoutError:
        return label + QStringLiteral(" took too long to respond. Check your connection (Tailscale) and try again.");
    default:
        break;
    }
    // An unreachable network has no case of its own above, so it is recognised by Qt's text, in
    // any letter case. Whatever is still unknown keeps Qt's wording.
    if (qtText.contains(QLatin1String("network unreachable"), Qt::CaseInsensitive))
        return QStringLiteral("No internet connection.");
    return qtText;
}

// A body of {"error":"busy"} gives "busy". If the body can't be decoded as a map of texts, or has
// no "error" entry, the result is the status alone, such as "HTTP 503".
QString Api::errorMessage(const QByteArray &body, int status)
{
    try {
        const auto texts = Json::decode<QMap<QString, QString>>(body);
        if (auto it = texts.constFind(QStringLiteral("error")); it != texts.cend())
            return *it;
    } catch (const std::exception &) {
        // not an object of texts
    }
    return QStringLiteral("HTTP ") + QString::number(status);
}

// --- sending -------------------------------------------------------------------------------

namespace {
void authorize(QNetworkRequest &request, const std::optional<QString> &token)
{
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
}
} // namespace

// The arguments are taken by value because this is a coroutine: it is suspended while the request
// runs, and references to the caller's temporaries could dangle by then.
QCoro::Task<NetReply> Api::transport(Api api, QByteArray method, QString path, Query query,
                                     std::optional<QJsonObject> body, bool inParts)
{
    QNetworkRequest request(api.endpointUrl(path, query));
    std::optional<QByteArray> data;
    // No body means no data and no content type; an empty object is still sent, as "{}".
    if (body) {
        data = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    authorize(request, api.token);
    NetReply r = co_await NetSession::instance().send(std::move(request), method, std::move(data),
                                                      NetSession::kRequestIdle, std::nullopt, nullptr, inParts);
    const QString host = api.base.host();
    // The specific causes are tested before the missing status, so that a timeout or an oversized
    // reply gets its own message and not the general one.
    if (r.timedOut)
        throw ApiError(friendlyMessage(QNetworkReply::TimeoutError, r.errorString, host));
    if (r.tooLarge)
        throw ApiError(tooLargeMessage(host));
    if (!r.hasStatus)
        throw ApiError(friendlyMessage(r.error, r.errorString, host));
    co_return r;
}

QString Api::tooLargeMessage(const QString &host)
{
    const QString label = host.isEmpty() ? QStringLiteral("the server") : QStringLiteral("\u201C") + host + QStringLiteral("\u201D");
    return QStringLiteral("The reply from ") + label + QStringLiteral(" was too large to read.");
}

// Sends raw bytes with an idle limit chosen by the caller. Unlike transport(), a timeout or a
// missing status is thrown as a NetworkError that keeps the Qt error code, so a caller can tell
// these failures apart by code. An oversized reply is an ApiError in both.
QCoro::Task<NetReply> Api::rawUpload(Api api, QString path, Query query, QByteArray data, std::chrono::milliseconds idle)
{
    QNetworkRequest request(api.endpointUrl(path, query));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    authorize(request, api.token);
    NetReply r = co_await NetSession::instance().send(std::move(request), "POST", std::move(data), idle);
    if (r.timedOut)
        throw NetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    if (r.tooLarge)
        throw ApiError(tooLargeMessage(api.base.host()));
    if (!r.hasStatus)
        throw NetworkError(r.error, r.errorString);
    co_return r;
}
