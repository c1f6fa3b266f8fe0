/*
 * Serves a small account site on its own HTTP listener, apart from the chat server, and hands out
 * the tokens with which an app fetches its server list. handleRequest first looks for a matching
 * fault and otherwise asks answer(), and logs the outcome with secrets masked before it replies.
 * Browser sign-in takes two steps: app-login ties a one-time code to an account and a challenge,
 * and api/app/exchange trades that code and the matching verifier for a token. Accounts and tokens
 * are part of what save() returns; codes, faults, switches and the log are not.
 */
#include "modules/CloudSite.h"

#include "control/ControlRoutes.h"
#include "core/Router.h"
#include "core/Service.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace localserver {

namespace {

// The exchange refuses an age greater than this, so a code still works at exactly 300000 ms and
// fails at 300001.
constexpr qint64 kCodeLifetimeMs = 5 * 60 * 1000;
// Stands for the chat server's own base in the demo account's list (the port is
// known only once the chat server listens).
const QString kChatBase = QStringLiteral("$CHAT");
// The demo account's e-mail.
const QString kDemoEmail = QStringLiteral("ann@example.com");

// The text is twice as long as the byte count: 6 bytes give 12 characters, 32 give 64. The loop
// must write every byte, as the buffer starts uninitialised.
QString randomHex(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    for (char &c : b)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(b.toHex());
}

// Checks for the hex form of a SHA-256 digest, 32 bytes or 64 characters. Uppercase is refused
// because the exchange compares the challenge as text with toHex(), which writes lowercase.
bool isLowerHex64(const QString &s)
{
    if (s.size() != 64)
        return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

QString htmlEscaped(const QString &s) { return s.toHtmlEscaped(); }

// A JSON body that is an object whose members are all strings; nullopt otherwise.
std::optional<QJsonObject> stringObject(const QByteArray &body)
{
    // An empty body is a parse error and gives nullopt, while an empty object passes. Callers then
    // read a missing member as an empty string.
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(body, &e);
    if (e.error != QJsonParseError::NoError || !d.isObject())
        return std::nullopt;
    const QJsonObject o = d.object();
    // One number, null or nested value refuses the whole object, so callers may use toString()
    // without mistaking a wrong type for an empty string.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!it.value().isString())
            return std::nullopt;
    return o;
}

HttpResponse html(const QString &page, int status = 200)
{
    HttpResponse r;
    r.status = status;
    // The encoding used here must match the charset named in the header below.
    r.body = page.toUtf8();
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return r;
}

// The request body with every secret written as "***".
QByteArray redactedBody(const QByteArray &body)
{
    static const QStringList secret{QStringLiteral("password"), QStringLiteral("verifier"), QStringLiteral("code"),
                                    QStringLiteral("token")};
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(body, &e);
    if (e.error == QJsonParseError::NoError && d.isObject()) {
        QJsonObject o = d.object();
        // Only members that are present are masked, so the log still shows when a field was
        // missing from the request.
        for (const QString &k : secret)
            if (o.contains(k))
                o.insert(k, QStringLiteral("***"));
        // The object is written out anew, so spacing and member order in the log can differ from
        // what was sent.
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    if (body.contains("password=")) { // the sign-in form
        QUrlQuery q(QString::fromUtf8(body));
        // The text search above is only a quick filter; the parsed form decides. Repeated password
        // fields collapse into one masked item, which ends up last.
        if (q.hasQueryItem(QStringLiteral("password"))) {
            q.removeAllQueryItems(QStringLiteral("password"));
            q.addQueryItem(QStringLiteral("password"), QStringLiteral("***"));
        }
        return q.toString(QUrl::FullyEncoded).toUtf8();
    }
    return body;
}

} // namespace

// The callback wraps a socket descriptor in an HttpConnection whose parent is this object. The
// destructor depends on that parentage to find the connections.
CloudSite::CloudSite(Service &s)
    : Module(s), m_listener([this](qintptr fd) { new HttpConnection(fd, this, m_nextConnection++, this); })
{
}

CloudSite::~CloudSite()
{
    // Closed first, so that no new connection is added while the existing ones are being deleted.
    m_listener.close();
    // Connections hold a pointer to this site, so they are deleted here and not left to QObject's
    // own child cleanup, which runs only after this class's members are gone. The list is a copy
    // because deleting a child changes children().
    const QObjectList kids = children();
    for (QObject *c : kids)
        if (qobject_cast<HttpConnection *>(c))
            delete c;
}

// The account site's test controls, under "/__control/cloud/" with --control.
void CloudSite::install()
{
    // The routes go on the service's control router; the site's own paths are matched by hand in
    // answer().
    Router &r = s.controlRouter;
    r.add("POST", QStringLiteral("cloud/account"), [this](Ctx &c) {
        const JsonBody b = c.body();
        LocalServer::CloudAccount a;
        a.email = b.str(QStringLiteral("email"));
        a.password = b.str(QStringLiteral("password"));
        a.name = b.optStr(QStringLiteral("name")).value_or(QString());
        const QJsonValue servers = b.object().value(QStringLiteral("servers"));
        // A missing or null list counts as empty. Other types are refused, because toArray() would
        // silently turn them into an empty list.
        if (!servers.isUndefined() && !servers.isNull() && !servers.isArray())
            throw HttpError(400, QStringLiteral("servers must be an array"));
        a.servers = servers.toArray();
        setAccount(a);
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("cloud/revoke"), [this](Ctx &c) {
        // Without an e-mail the empty string is passed on, which revokeTokens takes to mean every
        // account.
        revokeTokens(c.body(true).optStr(QStringLiteral("email")).value_or(QString()));
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("cloud/switches"), [this](Ctx &c) {
        const JsonBody b = c.body(true);
        // Starts from defaults, so each call replaces the whole set: sending only omitName also
        // turns off an earlier approveAs or callback.
        LocalServer::CloudSwitches sw;
        sw.approveAs = b.optStr(QStringLiteral("approveAs")).value_or(QString());
        sw.callback = b.optStr(QStringLiteral("callback")).value_or(QString());
        sw.omitEmail = b.optBool(QStringLiteral("omitEmail")).value_or(false);
        sw.omitName = b.optBool(QStringLiteral("omitName")).value_or(false);
        switches = sw;
        return HttpResponse::ok();
    });
    r.add("GET", QStringLiteral("cloud/log"), [this](Ctx &) {
        QJsonArray out;
        for (const auto &e : m_log) {
            // Headers become an object, so if a name is repeated exactly, only its last value is
            // shown.
            QJsonObject headers;
            for (const auto &[k, v] : e.headers)
                headers.insert(QString::fromLatin1(k), QString::fromLatin1(v));
            out.append(QJsonObject{{"seq", e.seq},
                                   {"method", QString::fromLatin1(e.method)},
                                   {"target", QString::fromLatin1(e.target)},
                                   {"headers", headers},
                                   {"body", QString::fromUtf8(e.body)},
                                   {"status", e.status},
                                   {"fault", e.fault}});
        }
        return HttpResponse::json({{"log", out}});
    });
    r.add("POST", QStringLiteral("cloud/log/clear"), [this](Ctx &) {
        clearLog();
        return HttpResponse::ok();
    });
    r.add("POST", QStringLiteral("cloud/fault"), [this](Ctx &c) {
        const JsonBody b = c.body();
        // Clearing takes precedence: when it is set, a fault described in the same body is not
        // added.
        if (b.optBool(QStringLiteral("clear")).value_or(false)) {
            clearFaults();
            return HttpResponse::ok();
        }
        addFault(faultFromBody(b));
        return HttpResponse::ok();
    });
}

// Returns an empty string on success and otherwise the text of the error.
QString CloudSite::start(const QString &host, quint16 port)
{
    const QHostAddress address = loopbackAddress(host);
    if (address.isNull())
        return loopbackRefusal(host, port);
    // An earlier listener is closed only once the host has been accepted. A refused host therefore
    // leaves a running site listening, while a failed listen below leaves it stopped.
    m_listener.close();
    if (!m_listener.listen(address, port)) {
        if (m_listener.serverError() == QAbstractSocket::AddressInUseError)
            return QStringLiteral("%1:%2 is already in use").arg(host).arg(port);
        return QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(m_listener.errorString());
    }
    // m_host is pasted into the URL by baseUrl(), where an IPv6 address needs brackets to keep its
    // colons apart from the port.
    m_host = address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[::1]") : address.toString();
    return {};
}

// Connections already accepted are not deleted here, and accounts, tokens and codes stay for a
// later start.
void CloudSite::stop() { m_listener.close(); }

QUrl CloudSite::baseUrl() const
{
    // An empty URL tells the caller that the site is not listening. The port below is read from
    // the listener, so it is the real one even if start() was given 0.
    if (!m_listener.isListening())
        return {};
    return QUrl(QStringLiteral("http://%1:%2/").arg(m_host).arg(m_listener.serverPort()));
}

HttpLimits CloudSite::httpLimits() const
{
    HttpLimits l = s.httpLimits();
    // Everything but the body limit follows the service; bodies here may have at most 65536 bytes.
    l.maxBodyBytes = 64 * 1024;
    return l;
}

void CloudSite::seedDemo()
{
    // Each call draws a new 12-character password. It is kept apart from the account too, because
    // answer() takes a non-empty value as the mark of a demo instance.
    m_demoPassword = randomHex(6);
    setAccount({kDemoEmail, m_demoPassword, QStringLiteral("ann"),
                QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("team")},
                                       {QStringLiteral("name"), QStringLiteral("Team")},
                                       {QStringLiteral("url"), kChatBase},
                                       {QStringLiteral("connectionCode"), QStringLiteral("TEAM2024")}}}});
}

// load() reads the same member names, so a new account field has to be added in both places.
// Tokens are stored as an object from token to e-mail.
QJsonObject CloudSite::save() const
{
    QJsonArray accounts;
    for (const auto &a : m_accounts)
        accounts.append(QJsonObject{{QStringLiteral("email"), a.email},
                                    {QStringLiteral("password"), a.password},
                                    {QStringLiteral("name"), a.name},
                                    {QStringLiteral("servers"), a.servers}});
    QJsonObject tokens;
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        tokens.insert(it.key(), it.value());
    return {{QStringLiteral("accounts"), accounts}, {QStringLiteral("tokens"), tokens},
            {QStringLiteral("demoPassword"), m_demoPassword}};
}

void CloudSite::load(const QJsonObject &o)
{
    // Loading replaces what was there and does not merge. Missing members read as empty, so an
    // empty object leaves no accounts, no tokens and no demo password. The lists are filled
    // directly, since setAccount would report a change for each record.
    m_accounts.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject a = v.toObject();
        m_accounts.append({a.value(QStringLiteral("email")).toString(), a.value(QStringLiteral("password")).toString(),
                           a.value(QStringLiteral("name")).toString(), a.value(QStringLiteral("servers")).toArray()});
    }
    m_tokens.clear();
    const QJsonObject t = o.value(QStringLiteral("tokens")).toObject();
    for (auto it = t.begin(); it != t.end(); ++it)
        m_tokens.insert(it.key(), it.value().toString());
    m_demoPassword = o.value(QStringLiteral("demoPassword")).toString();
}

// The log and the listener are left alone. The demo password stays as well, which is why the login
// page also checks that the demo account exists.
void CloudSite::reset()
{
    m_accounts.clear();
    m_tokens.clear();
    m_codes.clear();
    m_faults.clear();
    switches = {};
}

// The e-mail identifies an account, compared exactly and with case. A known address has its whole
// record replaced, and its tokens remain valid because they refer to the address.
void CloudSite::setAccount(const LocalServer::CloudAccount &a)
{
    for (auto &x : m_accounts)
        if (x.email == a.email) {
            x = a;
            s.changed();
            return;
        }
    m_accounts.append(a);
    s.changed();
}

void CloudSite::revokeTokens(const QString &email)
{
    // erase() already returns the following iterator, so only the other branch steps forward;
    // advancing after an erase would skip an entry.
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = (email.isEmpty() || it.value() == email) ? m_tokens.erase(it) : std::next(it);
    s.changed();
}

// The pointer leads into m_accounts and is null for an unknown address. Use it at once:
// setAccount, load and reset can invalidate it.
const LocalServer::CloudAccount *CloudSite::account(const QString &email) const
{
    for (const auto &a : m_accounts)
        if (a.email == email)
            return &a;
    return nullptr;
}

// A token maps to the address and not to a copy of the account, so later changes to the server
// list reach tokens already issued. No expiry is stored with it.
QString CloudSite::newToken(const QString &email)
{
    const QString t = randomHex(32);
    m_tokens.insert(t, email);
    s.changed();
    return t;
}

// The browser sign-in page: one form, labelled fields, one small inline style sheet and
// no script or outside resource. Every value written into it is escaped; after a wrong
// password the same page comes again with the note and the e-mail kept.
HttpResponse CloudSite::loginPage(const HttpRequest &req, const QString &challenge, const QString &note,
                                  const QString &email)
{
    const QString device = req.query(QStringLiteral("device"));
    // The device stays on the form's address, so the page after a wrong password names it too.
    QString action = QStringLiteral("challenge=") + QString::fromLatin1(QUrl::toPercentEncoding(challenge));
    // Percent-encoding keeps an ampersand or equals sign in the device name from starting another
    // parameter.
    if (!device.isEmpty())
        action += QStringLiteral("&device=") + QString::fromLatin1(QUrl::toPercentEncoding(device));
    // This part is not passed through arg(), so the percent signs in the style sheet need no care.
    // Keep place markers out of it and add values in the pieces below.
    QString page = QStringLiteral(
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Sign in to Velloran</title><style>"
        "body{font:16px/1.5 system-ui,-apple-system,\"Segoe UI\",sans-serif;background:#f2f2f7;color:#1c1c1e;margin:0}"
        "main{max-width:22rem;margin:12vh auto;padding:2rem;background:#fff;border-radius:12px;"
        "box-shadow:0 1px 4px rgba(0,0,0,.12)}"
        "h1{font-size:1.4rem;margin:0 0 .25rem}"
        ".device{color:#6e6e73;font-size:.9rem;margin:0 0 1.25rem;overflow-wrap:anywhere}"
        "label{display:block;font-weight:600;margin:.9rem 0 .3rem}"
        "input{box-sizing:border-box;width:100%;font:inherit;padding:.5rem .65rem;border:1px solid #c7c7cc;border-radius:8px}"
        "input:focus{outline:2px solid #0a84ff;border-color:#0a84ff}"
        "button{margin-top:1.4rem;width:100%;font:inherit;font-weight:600;padding:.6rem;border:0;border-radius:8px;"
        "background:#0a84ff;color:#fff;cursor:pointer}"
        ".error{color:#c5221f;background:#fdecea;border-radius:8px;padding:.5rem .75rem;margin:0 0 .5rem}"
        "@media (prefers-color-scheme:dark){body{background:#000;color:#f2f2f7}main{background:#1c1c1e}"
        "input{background:#2c2c2e;color:#f2f2f7;border-color:#48484a}.device{color:#98989d}"
        ".error{background:#3a1d1b;color:#ff8a80}}"
        "</style></head><body><main><h1>Sign in to Velloran</h1>");
    if (!device.isEmpty())
        page += QStringLiteral("<p class=\"device\">Device: %1</p>").arg(htmlEscaped(device));
    if (!note.isEmpty())
        page += QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>").arg(htmlEscaped(note));
    // Both values go in with one arg() call, which does not look for markers inside inserted text.
    // A device a/b is encoded as a%2Fb, and a second chained call would take its %2 for the
    // e-mail's marker.
    page += QStringLiteral("<form method=\"post\" action=\"/app-login?%1\">"
                           "<label for=\"email\">E-mail</label>"
                           "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" required autofocus"
                           " value=\"%2\">"
                           "<label for=\"password\">Password</label>"
                           "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\""
                           " required>"
                           "<button type=\"submit\">Sign in</button></form></main></body></html>")
                .arg(htmlEscaped(action), htmlEscaped(email));
    // The note also sets the status: without one this is the first visit, with one a failed
    // sign-in.
    return html(page, note.isEmpty() ? 200 : 401);
}

// Stores a fresh code with the account, the challenge and the time of issue, then sends the
// browser to the app's own URL scheme. The exchange later checks all three.
HttpResponse CloudSite::issueCode(const QString &email, const QString &challenge)
{
    const QString code = randomHex(16);
    m_codes.insert(code, Code{email, challenge, s.now()});
    QString location = QStringLiteral("velloran://auth?code=") + code;
    // The switch alters only the redirect, as the real code is already stored. With "double" the
    // real code comes first and a random one second; an unrecognised value leaves the normal
    // address.
    if (switches.callback == QLatin1String("bare"))
        location = QStringLiteral("velloran://auth");
    else if (switches.callback == QLatin1String("empty"))
        location = QStringLiteral("velloran://auth?code=");
    else if (switches.callback == QLatin1String("double"))
        location = QStringLiteral("velloran://auth?code=%1&code=%2").arg(code, randomHex(16));
    HttpResponse r;
    r.status = 302;
    r.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return r;
}

HttpResponse CloudSite::answer(const HttpRequest &req)
{
    const QString path = req.path;
    const QJsonObject invalidCode{{QStringLiteral("error"), QStringLiteral("Invalid code")}};
    if (path == QLatin1String("app-login")) {
        const QString challenge = req.query(QStringLiteral("challenge"));
        // Tested before the method, so a malformed challenge gets 400 whatever the method is.
        if (!isLowerHex64(challenge))
            return html(QStringLiteral("<!doctype html><p>Bad sign-in request.</p>"), 400);
        if (req.method == "GET") {
            // Skips the form and issues a code as if this account had signed in. The address is
            // not looked up here; if it is unknown, the exchange refuses the code.
            if (!switches.approveAs.isEmpty())
                return issueCode(switches.approveAs, challenge);
            // The demo instance offers its account's e-mail.
            const bool demo = !m_demoPassword.isEmpty() && account(kDemoEmail);
            return loginPage(req, challenge, {}, demo ? kDemoEmail : QString());
        }
        if (req.method == "POST") {
            // Forms send a space as a plus sign, which QUrlQuery does not decode. A typed plus
            // arrives as %2B and is decoded only afterwards, so a%2Bb+c becomes "a+b c".
            const QUrlQuery form(QString::fromUtf8(req.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
            const QString email = form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
            const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
            const auto *a = account(email);
            // An unknown address and a wrong password share one note, so the page does not tell
            // which was wrong.
            if (!a || a->password != password)
                return loginPage(req, challenge, QStringLiteral("Wrong e-mail or password."), email);
            return issueCode(email, challenge);
        }
        return HttpResponse::error(405, QStringLiteral("method not allowed"));
    }
    // Direct sign-in: the password is traded for a token in one request, with no challenge or
    // code.
    if (path == QLatin1String("api/app/login") && req.method == "POST") {
        const auto body = stringObject(req.body);
        if (!body)
            return HttpResponse::error(400, QStringLiteral("bad request"));
        const QString email = body->value(QStringLiteral("email")).toString();
        const auto *a = account(email);
        if (!a || a->password != body->value(QStringLiteral("password")).toString())
            return HttpResponse::error(401, QStringLiteral("Wrong e-mail or password."));
        return HttpResponse::json({{QStringLiteral("token"), newToken(email)}, {QStringLiteral("email"), email}});
    }
    if (path == QLatin1String("api/app/exchange") && req.method == "POST") {
        const auto body = stringObject(req.body);
        if (!body)
            return HttpResponse::json(invalidCode, 400);
        const QString code = body->value(QStringLiteral("code")).toString();
        const auto it = m_codes.constFind(code);
        if (it == m_codes.constEnd())
            return HttpResponse::json(invalidCode, 400);
        // Copied because the removal on the next line invalidates the iterator.
        const Code c = *it;
        m_codes.remove(code); // any attempt uses the code up
        // The verifier's text is hashed as it was sent, and the hex digest must equal the
        // challenge given to app-login. This ties the exchange to whoever started the sign-in.
        const QByteArray digest = QCryptographicHash::hash(body->value(QStringLiteral("verifier")).toString().toUtf8(),
                                                           QCryptographicHash::Sha256);
        const auto *a = account(c.email);
        // The account is looked up again at this point, so one that has vanished since the code
        // was issued fails like an expired code or a wrong verifier, with the same reply.
        if (!a || s.now() - c.issuedMs > kCodeLifetimeMs || QString::fromLatin1(digest.toHex()) != c.challenge)
            return HttpResponse::json(invalidCode, 400);
        QJsonObject reply{{QStringLiteral("token"), newToken(a->email)}};
        if (!switches.omitEmail)
            reply.insert(QStringLiteral("email"), a->email);
        // An account without a name has the member left out, not sent as an empty string.
        if (!switches.omitName && !a->name.isEmpty())
            reply.insert(QStringLiteral("name"), a->name);
        return HttpResponse::json(reply);
    }
    if (path == QLatin1String("api/my-servers") && req.method == "GET") {
        const QByteArray auth = req.header("Authorization");
        // The prefix is seven characters long, space included, and its case matters. It is tested
        // again below, so a header in another form cannot match, whatever the token map holds.
        const QString token = auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
        const auto it = m_tokens.constFind(token);
        const auto *a = (auth.startsWith("Bearer ") && it != m_tokens.constEnd()) ? account(*it) : nullptr;
        // This also covers a valid token whose account no longer exists.
        if (!a)
            return HttpResponse::error(401, QStringLiteral("Session expired"));
        // The chat server's address is read for each request, because the stored list holds only
        // the placeholder. The trailing slash is removed before it is put in.
        QString chat = s.baseUrl(false).toString();
        if (chat.endsWith(QLatin1Char('/')))
            chat.chop(1);
        QJsonArray servers;
        for (const QJsonValue &v : a->servers) {
            // A copy, so replacing the placeholder does not alter the account's stored list.
            QJsonObject e = v.toObject();
            if (e.value(QStringLiteral("url")).toString() == kChatBase)
                e.insert(QStringLiteral("url"), chat);
            servers.append(e);
        }
        return HttpResponse::json({{QStringLiteral("servers"), servers}});
    }
    // Reached for unknown paths and also for the API paths with a wrong method; only app-login
    // answers that with 405.
    return HttpResponse::error(404, QStringLiteral("not found"));
}

void CloudSite::appendLog(const HttpRequest &req, int status, const QString &fault)
{
    LocalServer::LogEntry e;
    // Numbers keep rising as old entries drop off the front, so they identify a request even after
    // trimming.
    e.seq = ++m_seq;
    e.atMs = s.now();
    e.event = QStringLiteral("request");
    e.connection = req.connection;
    e.method = req.method;
    e.target = req.target;
    e.path = req.path;
    // The value is replaced whatever scheme it used, so the log shows that the header was sent but
    // not what it held. The name is matched without regard to case.
    for (const auto &h : req.headers)
        e.headers.append(qMakePair(h.first, h.first.compare("Authorization", Qt::CaseInsensitive) == 0 ? QByteArray("Bearer ***") : h.second));
    e.body = redactedBody(req.body);
    // Counts the bytes received, which can differ from the length of the masked text.
    e.bodyLength = req.body.size();
    e.status = status;
    e.fault = fault;
    m_log.push_back(std::move(e));
    // Keeps the newest 2000 entries; the 2001st pushes out the oldest.
    while (m_log.size() > 2000)
        m_log.pop_front();
}

void CloudSite::handleRequest(HttpConnection *c, const HttpRequest &req)
{
    // Faults are tried in list order and the first match handles the request alone, so a broad one
    // placed early hides those behind it.
    for (int i = 0; i < m_faults.size(); ++i) {
        LocalServer::Fault &f = m_faults[i];
        if ((f.method != "*" && f.method != req.method) || !pathMatches(f.path, req.path))
            continue;
        // Everything needed from the fault is copied before the countdown, since removeAt() leaves
        // f dangling. A status of 0 or less becomes 500.
        HttpResponse r;
        r.status = f.status > 0 ? f.status : 500;
        r.headers = f.headers;
        r.body = f.body;
        const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(f.method), f.path);
        const bool drop = f.drop, hang = f.hang;
        // times counts the uses left: with 2, the first match lowers it to 1 and the second to 0,
        // which removes the fault. A value of 0 or less is not counted down, so that fault stays.
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        // Dropped and hanging requests are logged with status 0 because no response is sent. If
        // both are set, drop wins.
        appendLog(req, drop || hang ? 0 : r.status, name);
        if (drop)
            c->drop();
        else if (hang)
            c->hang();
        else
            c->respond(r);
        return;
    }
    const HttpResponse r = answer(req);
    // Logged before the reply goes out, so a client that has its answer can already find the entry
    // in the log.
    appendLog(req, r.status, {});
    c->respond(r);
}

} // namespace localserver
