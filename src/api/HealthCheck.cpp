/*
 * Fetches a site's health URL once and turns the outcome into either a decoded record or one short
 * text. check() filters the URL, sends an uncached GET through NetSession, and hands a reply
 * without a 2xx status to failureText(). The only state of its own is the time-out override, read
 * when the request is sent.
 */
#include "HealthCheck.h"

#include "models/Json.h"

#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QUrl>

namespace HealthCheck {

namespace {
std::optional<std::chrono::milliseconds> g_timeout;

// Without a network information backend the instance stays null and the answer is false, so an
// unknown state counts as online.
bool offlineNow()
{
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    const auto *info = QNetworkInformation::instance();
    return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}
} // namespace

void setTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout)
{
    g_timeout = timeout;
}

QString failureText(const NetReply &reply)
{
    // Qt reports an error for 4xx and 5xx answers too, so the status goes first: a 503 reads "HTTP
    // 503", not Qt's text.
    if (reply.hasStatus)
        return QStringLiteral("HTTP %1").arg(reply.status);
    // NetSession's idle abort need not leave Qt's own TimeoutError, hence the separate flag.
    if (reply.timedOut || reply.error == QNetworkReply::TimeoutError)
        return QStringLiteral("Pas de réponse (timeout)");
    switch (reply.error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("Serveur injoignable");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("Pas de connexion");
    default:
        break;
    }
    if (offlineNow())
        return QStringLiteral("Pas de connexion");
    return reply.errorString;
}

QCoro::Task<Result> check(QString healthURL, std::optional<QString> token)
{
    Result out;
    const QUrl url(healthURL, QUrl::StrictMode);
    // A bare word such as "status" parses as a valid relative URL, so the scheme is tested as
    // well.
    if (!url.isValid() || url.scheme().isEmpty()) {
        out.checked = false;
        out.failure = QStringLiteral("Invalid URL");
        co_return out;
    }
    // Only web addresses are fetched; anything else is not an HTTP reply.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        out.failure = QStringLiteral("HTTP 0");
        co_return out;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (token && !token->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    const NetReply reply = co_await NetSession::instance().send(request, "GET", std::nullopt,
                                                                g_timeout.value_or(NetSession::kRequestIdle));
    // A reply over the size limit has no status either; its "response too large" text comes
    // through failureText().
    if (!reply.hasStatus || reply.status < 200 || reply.status > 299) {
        out.failure = failureText(reply);
        co_return out;
    }
    try {
        // When decoding throws, health stays empty and only the failure text is set.
        out.health = Json::decode<FleetHealth>(reply.body);
    } catch (const Json::DecodeError &e) {
        out.failure = e.message();
    }
    co_return out;
}

} // namespace HealthCheck
