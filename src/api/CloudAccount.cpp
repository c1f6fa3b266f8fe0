/*
 * Signs in to the account site with a password or through a browser page, then lists the account's
 * servers with the token it got. Both sign-ins end alike: post() sends JSON, topObject() decodes
 * the reply, the token goes to the secret store and the e-mail to the settings, and changed() is
 * emitted last so that listeners read the new state. fetchServers() needs that token and signs out
 * when the site answers 401. The object may be destroyed during a wait, so these coroutines watch
 * it through a QPointer before they touch its members again.
 */
#include "api/CloudAccount.h"

#include "api/Api.h"
#include "api/NetSession.h"
#include "api/SecretStore.h"
#include "models/BuildConfig.h"
#include "platform/ComputerName.h"
#include "platform/WebAuthSession.h"
#include "util/Defaults.h"
#include "util/Localization.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

// The reply records: every member optional (absent or null), a wrong type fails.
struct LoginResp {
    std::optional<QString> token, email, error;
};
struct ExchangeResp {
    std::optional<QString> token, email, name, error;
};
struct ListResp {
    std::optional<QList<CloudAccount::ServerEntry>> servers;
    std::optional<QString> error;
};

// Accepts only a JSON object at the top; an array or an HTML error page ends as a DecodeError. The
// HTTP status plays no part here.
Json::Obj topObject(const QByteArray &body)
{
    const QJsonDocument doc = Json::parse(body);
    if (!doc.isObject())
        throw Json::DecodeError(QString(), QStringLiteral("an object"));
    return Json::Obj(doc.object(), QString());
}

// Joins with exactly one slash: a base ending in "/site//" and the path "api/x" give
// "/site/api/x". The base is taken fully encoded so that its escapes survive the strict parse.
QUrl endpoint(const QUrl &base, const QString &path)
{
    QString b = base.toString(QUrl::FullyEncoded);
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return QUrl(b + QLatin1Char('/') + path, QUrl::StrictMode);
}

} // namespace

// An HTTP answer with whatever status it had; transport failures never become a Reply, since
// post() throws them.
struct CloudAccount::Reply {
    int status = 0;
    QByteArray body;
};

// All four members are required, unlike those of the reply records above, and toJson() writes the
// same four keys.
CloudAccount::ServerEntry CloudAccount::ServerEntry::fromJson(const Json::Obj &o)
{
    return {o.req<QString>(u"id"), o.req<QString>(u"name"), o.req<QString>(u"url"), o.req<QString>(u"connectionCode")};
}

QJsonObject CloudAccount::ServerEntry::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("url"), url},
            {QStringLiteral("connectionCode"), connectionCode}};
}

CloudAccount::CloudAccount(std::shared_ptr<SecretStore> secrets, std::shared_ptr<WebAuthSession> web, QUrl base,
                           QObject *parent)
    : QObject(parent), m_secrets(std::move(secrets)), m_web(std::move(web)),
      m_base(base.isEmpty() ? QUrl(Config::cloudAccountBase()) : std::move(base))
{
}

// Looks only in the store's cache, so it answers at once without waiting for the keyring. With no
// store there is no token.
std::optional<QString> CloudAccount::token() const
{
    return m_secrets ? m_secrets->cached(kTokenKey) : std::nullopt;
}

// The contains() check keeps a stored empty text apart from a value that was never set.
std::optional<QString> CloudAccount::email() const
{
    const Defaults &d = Defaults::standard();
    return d.contains(kEmailKey) ? std::optional(d.string(kEmailKey)) : std::nullopt;
}

std::optional<QString> CloudAccount::name() const
{
    const Defaults &d = Defaults::standard();
    return d.contains(kNameKey) ? std::optional(d.string(kNameKey)) : std::nullopt;
}

void CloudAccount::storeToken(const QString &token)
{
    // The cache holds it at once; the keyring write completes in the background
    // (without a keyring it stays in memory for this run).
    m_secrets->write(kTokenKey, token);
}

// An absent value removes the key, so that a previous account's text doesn't linger under the new
// one.
void CloudAccount::storeOptional(const QString &key, const std::optional<QString> &value)
{
    if (value)
        Defaults::standard().setValue(key, *value);
    else
        Defaults::standard().remove(key);
}

void CloudAccount::cancelWebSignIn()
{
    if (m_web)
        m_web->cancel();
}

// The signal comes after all three removals, so a listener that asks isSignedIn() or email() sees
// the signed-out state.
void CloudAccount::signOut()
{
    if (m_secrets)
        m_secrets->remove(kTokenKey);
    Defaults::standard().remove(kEmailKey);
    Defaults::standard().remove(kNameKey);
    emit changed();
}

// Returns for any HTTP status and leaves its meaning to the caller, who may find an error text in
// the body.
QCoro::Task<CloudAccount::Reply> CloudAccount::post(QString path, QJsonObject body)
{
    QNetworkRequest request(endpoint(m_base, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The body can hold a password or a sign-in code, so it must not follow a redirect to another
    // host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const NetReply r = co_await NetSession::instance().send(
        std::move(request), "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), kIdle);
    // Tested before the missing status, so that a time-out gets its own message.
    if (r.timedOut)
        throw NetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    if (!r.hasStatus)
        throw NetworkError(r.error, r.errorString);
    Reply out;
    out.status = r.status;
    out.body = r.body;
    co_return out;
}

QCoro::Task<> CloudAccount::signIn(QString email, QString password)
{
    QPointer<CloudAccount> self = this;
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("deviceName"), QStringLiteral("Mac"));
    const Reply r = co_await post(QStringLiteral("api/app/login"), body);
    const Json::Obj o = topObject(r.body);
    LoginResp resp;
    resp.token = o.opt<QString>(u"token");
    resp.email = o.opt<QString>(u"email");
    resp.error = o.opt<QString>(u"error");
    // The body is decoded before this test because a refusal carries its reason in "error". A 200
    // without a token counts as a failure too.
    if (r.status != 200 || !resp.token)
        throw APIError(resp.error.value_or(QStringLiteral("Sign-in failed.")));
    // The account object went away during the request: end quietly and store nothing.
    if (!self)
        co_return;
    storeToken(*resp.token);
    // If the reply names no e-mail, the one the user typed is kept.
    Defaults::standard().setValue(kEmailKey, resp.email.value_or(email));
    emit changed();
}

// 32 bytes from the system's random generator, written as 64 hex characters.
QString CloudAccount::newVerifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

// Hashes the 64 characters of the hex text, not the 32 bytes they stand for; the exchange sends
// that same text.
QString CloudAccount::challengeFor(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toHex());
}

QUrl CloudAccount::pageUrl(const QString &challenge, const QString &device) const
{
    // Every character outside the unreserved set is escaped, so "+", "&", "=",
    // "#", "%" and spaces arrive as typed.
    const auto enc = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    // The values are already escaped, so a device called "A & B" goes out as A%20%26%20B and can't
    // start a new query item.
    return QUrl(endpoint(m_base, QStringLiteral("app-login")).toString(QUrl::FullyEncoded) +
                    QStringLiteral("?challenge=") + enc(challenge) + QStringLiteral("&device=") + enc(device),
                QUrl::StrictMode);
}

QString CloudAccount::callbackCode(const QUrl &url)
{
    if (!url.isValid() || !url.hasQuery())
        return {};
    // Splitting must come before decoding: in "code=a%26b&x=1" the escaped ampersand belongs to
    // the value, and the result is "a&b".
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding((eq < 0 ? item : item.left(eq)).toUtf8());
        if (key != QLatin1String("code"))
            continue;
        // Only the first "=" separates, so "code=ab==" gives "ab==". A bare "code" gives an empty
        // text and ends the search.
        return eq < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
    }
    return {};
}

// Only the challenge travels through the browser. The verifier stays in this frame until the
// exchange, where it shows that the client redeeming the code is the one that opened the page.
QCoro::Task<> CloudAccount::webSignIn()
{
    QPointer<CloudAccount> self = this;
    const QString verifier = newVerifier();
    const QUrl page = pageUrl(challengeFor(verifier), ComputerName::localizedName());
    if (!m_web)
        throw APIError(L(QStringLiteral("Sign-in failed.")));
    // A local reference keeps the session alive during the wait even if this object is destroyed.
    std::shared_ptr<WebAuthSession> web = m_web;
    QUrl callback;
    try {
        callback = co_await web->start(page, QStringLiteral("velloran"));
    } catch (const WebAuthError &e) {
        // A cancelled sign-in gets its own text; other browser errors pass on with their type
        // intact, which describe() relies on.
        if (e.code() == WebAuthError::kCancelled)
            throw APIError(L(QStringLiteral("Sign-in was cancelled.")));
        throw;
    }
    // Checked before the exchange as well, since post() reads m_base.
    if (!self)
        co_return;
    const QString code = callbackCode(callback);
    if (code.isEmpty())
        throw APIError(L(QStringLiteral("The sign-in didn't return a code.")));
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("verifier"), verifier);
    const Reply r = co_await post(QStringLiteral("api/app/exchange"), body);
    const Json::Obj o = topObject(r.body);
    ExchangeResp resp;
    resp.token = o.opt<QString>(u"token");
    resp.email = o.opt<QString>(u"email");
    resp.name = o.opt<QString>(u"name");
    resp.error = o.opt<QString>(u"error");
    if (r.status != 200 || !resp.token)
        throw APIError(resp.error.value_or(L(QStringLiteral("Sign-in failed."))));
    if (!self)
        co_return;
    storeToken(*resp.token);
    storeOptional(kEmailKey, resp.email);
    storeOptional(kNameKey, resp.name);
    emit changed();
}

// Without a token this returns an empty list and sends nothing, so to the caller it looks like an
// account with no servers.
QCoro::Task<QList<CloudAccount::ServerEntry>> CloudAccount::fetchServers()
{
    QPointer<CloudAccount> self = this;
    const std::optional<QString> tok = token();
    if (!tok)
        co_return {};
    QNetworkRequest request(endpoint(m_base, QStringLiteral("api/my-servers")));
    request.setRawHeader("Authorization", "Bearer " + tok->toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const NetReply r = co_await NetSession::instance().send(std::move(request), "GET", std::nullopt, kIdle);
    if (r.timedOut)
        throw NetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    if (!r.hasStatus)
        throw NetworkError(r.error, r.errorString);
    // Handled before decoding, so a 401 needs no JSON body. The exception is thrown even when the
    // object is gone and there is nothing left to sign out.
    if (r.status == 401) {
        if (self)
            signOut();
        throw APIError(QStringLiteral("Session expired — please sign in again."));
    }
    const Json::Obj o = topObject(r.body);
    ListResp resp;
    resp.servers = o.opt<QList<ServerEntry>>(u"servers");
    resp.error = o.opt<QString>(u"error");
    // The presence of "servers" decides success; an empty list is a valid result.
    if (resp.servers)
        co_return *resp.servers;
    throw APIError(resp.error.value_or(QStringLiteral("Could not load servers.")));
}

// Rethrows the error to sort it by type. The std::exception handler stands after the specific ones
// because it would otherwise catch APIError first. The pointer must not be null.
QString CloudAccount::describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return e.text();
    } catch (const Json::DecodeError &e) {
        return e.message();
    } catch (const WebAuthError &e) {
        return e.message();
    } catch (const ApiError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return L(QStringLiteral("Sign-in failed."));
}
