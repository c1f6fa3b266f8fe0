/*
 * Looks up addresses and suggestions over HTTP and turns the JSON answers into the app's own
 * types. Both classes build their requests with request(), keep the running reply in m_current and
 * hand the body to OpenMapParse. The geocoder returns its result from a coroutine, while the
 * suggestion search reports through resultsReady or failed. In both, nullopt from a parser means
 * an unusable answer, and an empty list means a good answer without hits.
 */
#include "OpenMapServices.h"

#include "ServiceAddresses.h"
#include "util/ReplyLimit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QLocale>

#include <cmath>

#include <QCoro/QCoroNetworkReply>

namespace {

// Lookups are small; a service that does not answer in time counts as failed.
constexpr int kTimeoutMs = 15000;
constexpr qint64 kMaxBody = qint64(4) << 20;

// The base and path are joined as they are, and the keys go in unencoded, so callers pass plain
// key names and a path with its leading slash.
QNetworkRequest request(const QString &base, const QString &path, const QList<QPair<QString, QString>> &items)
{
    // Every value fully percent-encoded, so "+", "&", "=", "#" and "%" arrive as typed.
    QString query;
    for (const auto &[k, v] : items)
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + k + QLatin1Char('=')
                 + QString::fromLatin1(QUrl::toPercentEncoding(v));
    QUrl url(base + path);
    // The values are encoded already. StrictMode takes them as such, so "a&b", written as "a%26b",
    // stays one value.
    url.setQuery(query, QUrl::StrictMode);
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, ServiceAddresses::userAgent());
    req.setRawHeader("Accept", "application/json");
    req.setTransferTimeout(kTimeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return req;
}

// The coordinate in a JSON value that is a number or a decimal text (Nominatim writes text).
std::optional<double> degrees(const QJsonValue &v, double limit)
{
    double d = 0;
    bool ok = false;
    if (v.isDouble()) {
        d = v.toDouble();
        ok = true;
    } else if (v.isString()) {
        d = v.toString().toDouble(&ok);
    }
    // Both limits count as valid, so 90 and -90 pass as latitudes. Text such as "nan" or "inf"
    // parses without error and is turned away by the finiteness test.
    if (!ok || !std::isfinite(d) || d < -limit || d > limit)
        return std::nullopt;
    return d;
}

QString languages()
{
    // The user's languages, so that names come as they would read them.
    QStringList langs = QLocale().uiLanguages();
    // At most three languages, in order of preference and joined by commas, as Accept-Language
    // expects.
    return langs.isEmpty() ? QStringLiteral("en") : langs.mid(0, 3).join(QLatin1Char(','));
}

} // namespace

namespace OpenMapParse {

std::optional<QList<GeoPlace>> places(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<GeoPlace> out;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        GeoPlace place;
        place.latitude = degrees(o.value(QStringLiteral("lat")), 90);
        place.longitude = degrees(o.value(QStringLiteral("lon")), 180);
        // A lone latitude or longitude is of no use, so both are cleared. The entry itself stays
        // in the list, which keeps one place for each element of the answer.
        if (!place.latitude || !place.longitude)
            place = GeoPlace{};
        out.append(place);
    }
    return out;
}

std::optional<QList<AddressSuggestion>> suggestions(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue features = doc.object().value(QStringLiteral("features"));
    if (!features.isArray())
        return std::nullopt;
    QList<AddressSuggestion> out;
    for (const QJsonValue &f : features.toArray()) {
        const QJsonObject p = f.toObject().value(QStringLiteral("properties")).toObject();
        // A missing or non-text property reads as an empty string, so the steps below only test
        // for emptiness.
        const auto text = [&p](const char *key) { return p.value(QLatin1String(key)).toString().trimmed(); };
        const QString street = QStringList{text("street"), text("housenumber")}.join(QLatin1Char(' ')).trimmed();
        const QString name = text("name");
        QString title = !name.isEmpty() ? name : street;
        QStringList rest;
        // Name "Town Hall", street "Main St", number "5", postcode "10115", city "Berlin" and
        // country "Germany" give the title "Town Hall" and the subtitle "Main St 5, 10115 Berlin,
        // Germany".
        if (!name.isEmpty() && !street.isEmpty() && street != name)
            rest << street;
        const QString town = QStringList{text("postcode"), !text("city").isEmpty() ? text("city") : text("district")}
                                 .join(QLatin1Char(' '))
                                 .trimmed();
        // A town that is itself the hit, without a postcode, would otherwise appear in both title
        // and subtitle.
        if (!town.isEmpty() && town != title)
            rest << town;
        if (!text("country").isEmpty())
            rest << text("country");
        // With neither name nor street, the broadest parts move up: "10115 Berlin" becomes the
        // title and "Germany" stays as subtitle. A feature with no text at all is skipped below.
        if (title.isEmpty() && !rest.isEmpty())
            title = rest.takeFirst();
        if (title.isEmpty())
            continue;
        out.append(AddressSuggestion{title, rest.join(QStringLiteral(", "))});
    }
    return out;
}

} // namespace OpenMapParse

NominatimGeocoder::NominatimGeocoder(QString base, QObject *parent)
    : QObject(parent), m_base(std::move(base)), m_network(std::make_unique<QNetworkAccessManager>())
{
}

NominatimGeocoder::~NominatimGeocoder()
{
    if (m_current)
        m_current->abort();
}

// The address is taken by value because the coroutine outlives the caller's expression. An
// aborted, failed or oversized reply ends in nullopt.
QCoro::Task<std::optional<QList<GeoPlace>>> NominatimGeocoder::geocode(QString address)
{
    if (m_current)
        m_current->abort();  // the newer lookup replaces it
    const QString base = m_base.isEmpty() ? ServiceAddresses::geocoderBase() : m_base;
    QNetworkRequest req = request(base, QStringLiteral("/search"),
                                  {{QStringLiteral("q"), address},
                                   {QStringLiteral("format"), QStringLiteral("jsonv2")},
                                   {QStringLiteral("limit"), QString::number(kLimit)}});
    req.setRawHeader("Accept-Language", languages().toUtf8());
    QNetworkReply *reply = m_network->get(req);
    limitReplyBody(reply, kMaxBody);
    m_current = reply;
    // The geocoder may be destroyed while the coroutine is suspended, so no member may be touched
    // after the wait until this pointer has been tested.
    QPointer<NominatimGeocoder> self = this;
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    if (!self)
        co_return std::nullopt;
    // A newer lookup may have stored its own reply here in the meantime; clearing that would leave
    // it impossible to abort.
    if (m_current == reply)
        m_current = nullptr;
    // The reply can still be read after deleteLater(), which acts only once control is back in the
    // event loop; there must be no further wait before readAll().
    if (reply->error() != QNetworkReply::NoError || reply->size() > kMaxBody)
        co_return std::nullopt;
    co_return OpenMapParse::places(reply->readAll());
}

PhotonAddressSearch::PhotonAddressSearch(QString base, QObject *parent)
    : AddressSearchBackend(parent), m_base(std::move(base)), m_network(std::make_unique<QNetworkAccessManager>())
{
}

PhotonAddressSearch::~PhotonAddressSearch() { cancel(); }

void PhotonAddressSearch::setQueryFragment(const QString &fragment)
{
    cancel();  // the newer fragment replaces the running search
    const QString base = m_base.isEmpty() ? ServiceAddresses::suggestionsBase() : m_base;
    QList<QPair<QString, QString>> items{{QStringLiteral("q"), fragment}, {QStringLiteral("limit"), QString::number(kLimit)}};
    // Photon knows a few languages; others get its default names.
    const QString lang = QLocale().name().left(2);
    if (QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")}.contains(lang))
        items.append({QStringLiteral("lang"), lang});
    QNetworkReply *reply = m_network->get(request(base, QStringLiteral("/api"), items));
    limitReplyBody(reply, kMaxBody);
    m_current = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (m_current != reply)
            return;  // cancelled or replaced
        m_current = nullptr;
        std::optional<QList<AddressSuggestion>> found;
        if (reply->error() == QNetworkReply::NoError && reply->size() <= kMaxBody)
            found = OpenMapParse::suggestions(reply->readAll());
        if (found)
            emit resultsReady(*found);
        else
            emit failed();
    });
}

void PhotonAddressSearch::cancel()
{
    if (QNetworkReply *reply = m_current) {
        // Cleared before abort(), since abort() emits finished at once. The handler then sees a
        // reply that is no longer current and returns silently; in the other order a cancelled
        // search would emit failed().
        m_current = nullptr;
        reply->abort();
    }
}
