// The account site of the velloran-localserver binary, driven through its HTTP
// controls under "/__control/cloud/": accounts and their server lists, token
// revocation, the browser switches, the redacted request log and scripted
// faults, each with the errors a control request can get; the demo account and
// the data file across a restart.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <csignal>

namespace {

// What a test sees of one HTTP exchange. `status` stays 0 when no response header came, so a
// refused connection fails a status check instead of passing as an answer.
struct Reply {
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QByteArray location, contentType;
};

// Sends one request and blocks until its reply is there, running the event loop meanwhile. The
// manager lives for this call alone, so no cookie or open connection carries over from one request
// to the next.
Reply call(const QByteArray &method, const QString &url, const QByteArray &body = {}, const QByteArray &auth = {},
           const QByteArray &contentType = "application/json")
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    // A 302 has to come back as the reply itself, because the tests read its Location. Following
    // it would lead to a "velloran:" URL, which is not HTTP.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // With an empty `auth` the header is left out altogether, which is how the request without a
    // session is made.
    if (!auth.isEmpty())
        req.setRawHeader("Authorization", auth);
    // The verb is passed as it stands, so the same helper can also send a GET to a route that
    // takes POST.
    QNetworkReply *r = nam.sendCustomRequest(req, method, body);
    (void)QTest::qWaitFor([r] { return r->isFinished(); }, 20000);
    // The wait's result is dropped. After 20 seconds without an answer the fields hold whatever
    // had arrived by then, and the caller's comparison reports the failure.
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = r->readAll();
    // Text that is not JSON, or is an array, gives an empty object here. `body` keeps the raw
    // bytes for checks on HTML and for failure messages.
    out.json = QJsonDocument::fromJson(out.body).object();
    out.location = r->rawHeader("Location");
    out.contentType = r->rawHeader("Content-Type");
    // The reply is a child of `nam`, so it has to be deleted while the manager still exists, and
    // after the last header has been read.
    delete r;
    return out;
}

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
// Compared with a whole reply object, so a reply with a further field beside "error" does not
// match.
QJsonObject error(const QString &text) { return {{"error", text}}; }
// Hashes the verifier's characters as UTF-8 text, not the bytes its hex digits would stand for.
// The result is 64 lower-case hex digits, the form the login page accepts as a challenge.
QString sha256Hex(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The binary with the account site on a port of its own. `chat` and `cloud` end with "/".
struct Server {
    QProcess process;
    // Known only after start() has read them from the output, since both ports are requested as 0
    // and the system picks free ones.
    QString chat, cloud;
    // The start output, trimmed line by line. Tests print it when the start fails, and the demo
    // test reads the password from its last line.
    QStringList lines;

    // Launches the binary and learns both addresses from what it prints. Returns false when it
    // does not launch, exits early or does not print both lines in time.
    bool start(const QStringList &extra)
    {
        process.start(QStringLiteral(LOCALSERVER_PATH),
                      QStringList{"--listen", "127.0.0.1:0", "--cloud-listen", "127.0.0.1:0"} + extra);
        // This only tells that the process was launched. That it is listening follows from the
        // output waited for below.
        if (!process.waitForStarted(10000))
            return false;
        // The start lines end with the account site's (and, with --demo, its account).
        const QByteArray last = extra.contains("--demo") ? "demo account:" : "account site on";
        (void)QTest::qWaitFor([&] { return process.peek(1 << 16).contains(last) || process.state() == QProcess::NotRunning; },
                              30000);
        (void)QTest::qWaitFor([&] { return process.peek(1 << 16).endsWith('\n') || process.state() == QProcess::NotRunning; },
                              5000);
        // peek() left the output in the buffer, so all of it can still be read here. The second
        // wait, for a closing newline, matters because canReadLine() skips a half-written line,
        // and with --demo that would be the one with the password.
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).trimmed();
        for (const QString &l : lines) {
            // The space after the port group makes the match take the whole number, while any text
            // may follow it.
            const auto c = QRegularExpression("^velloran-localserver: listening on 127\\.0\\.0\\.1:(\\d+) ").match(l);
            if (c.hasMatch())
                chat = QStringLiteral("http://127.0.0.1:%1/").arg(c.captured(1));
            // The capture includes the closing "/", so routes can be appended to `cloud` directly.
            const auto a = QRegularExpression("^account site on (http://127\\.0\\.0\\.1:\\d+/)$").match(l);
            if (a.hasMatch())
                cloud = a.captured(1);
        }
        return !chat.isEmpty() && !cloud.isEmpty();
    }
    // Goes to the chat port, where the controls live, not to the account site. An empty body has a
    // meaning of its own: "revoke" then covers every account and "switches" turns everything off.
    Reply control(const QString &route, const QByteArray &body = {}, const QByteArray &method = "POST") const
    {
        return call(method, chat + QStringLiteral("__control/cloud/") + route, body);
    }
    // POST api/app/login; the token on success.
    Reply login(const QString &email, const QString &password) const
    {
        return call("POST", cloud + QStringLiteral("api/app/login"),
                    json({{"email", email}, {"password", password}, {"deviceName", "Mac"}}));
    }
    Reply myServers(const QString &token) const
    {
        return call("GET", cloud + QStringLiteral("api/my-servers"), {}, "Bearer " + token.toUtf8());
    }
    // Asks for the browser's login page. The answer is the form with 200, or with "approveAs" set
    // a 302 whose Location holds the code.
    Reply page(const QString &challenge, const QString &device = QStringLiteral("box")) const
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("challenge"), challenge);
        // QUrlQuery expects values that are already encoded. Encoded first, "&" travels as %26 and
        // "+" as %2B; otherwise "&" would end the value and "+" could be read as a space.
        q.addQueryItem(QStringLiteral("device"), QString::fromLatin1(QUrl::toPercentEncoding(device)));
        return call("GET", cloud + QStringLiteral("app-login?") + q.toString(QUrl::FullyEncoded));
    }
    Reply exchange(const QString &code, const QString &verifier) const
    {
        return call("POST", cloud + QStringLiteral("api/app/exchange"), json({{"code", code}, {"verifier", verifier}}));
    }
    // Asks the server to end with SIGTERM, so that it can exit with a code of its own, and kills
    // it after 15 seconds. A second call does nothing, so a test may stop the server itself before
    // the destructor runs.
    void stop()
    {
        // Needed before kill(): with no process running processId() is 0, and kill(0, SIGTERM)
        // would signal the test's own process group.
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    // A failed QVERIFY or QCOMPARE returns from the test function at once; the destructor still
    // ends the server then.
    ~Server() { stop(); }
};

// Replies are compared with this list as a whole, so the order and all four fields of both entries
// have to come back unchanged. The tests use the URLs as data and do not connect to them.
const QJsonArray kServers{QJsonObject{{"id", "p"}, {"name", "P"}, {"url", "http://127.0.0.1:1"}, {"connectionCode", "k1"}},
                          QJsonObject{{"id", "q"}, {"name", "Q"}, {"url", "http://127.0.0.1:2"}, {"connectionCode", "k2"}}};

// The one-time code of a "velloran://auth?code=…" location, or empty.
QString codeOf(const QByteArray &location)
{
    // queryItemValue() returns the first match, so of "code=A&code=B" this gives A, which the
    // "double" callback check relies on.
    return QUrlQuery(QUrl(QString::fromUtf8(location))).queryItemValue(QStringLiteral("code"));
}

} // namespace

// Qt Test runs the private slots one after another. Every slot starts servers of its own on free
// ports, so accounts, switches and faults set in one do not reach the next.
class TstCloudControl : public QObject {
    Q_OBJECT
private slots:
    void accountsTokensAndRevocation()
    {
        Server s;
        QVERIFY2(s.start({"--control"}), qPrintable(s.lines.join('\n')));
        QCOMPARE(s.control("account", json({{"email", "grace@example.org"}, {"password", "pw"}, {"name", "Grace"},
                                             {"servers", kServers}}))
                     .status,
                 200);

        const Reply ok = s.login("grace@example.org", "pw");
        QCOMPARE(ok.status, 200);
        const QString token = ok.json.value("token").toString();
        QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch(), ok.body.constData());
        QCOMPARE(ok.json.value("email").toString(), QString("grace@example.org"));
        const Reply servers = s.myServers(token);
        QCOMPARE(servers.status, 200);
        // The whole object is compared, so an extra key beside "servers" would fail too.
        QCOMPARE(servers.json, QJsonObject({{"servers", kServers}}));

        // The site's refusals.
        QCOMPARE(s.login("grace@example.org", "PW").json, error("Wrong e-mail or password."));
        QCOMPARE(s.login("grace@example.org", "PW").status, 401);
        // An unknown e-mail gets the same status as a wrong password, so the status does not tell
        // which accounts exist.
        QCOMPARE(s.login("nobody@example.org", "pw").status, 401);
        // A password of the wrong JSON type is a malformed request, 400, and not a wrong password,
        // 401.
        QCOMPARE(call("POST", s.cloud + "api/app/login", "{\"email\":\"grace@example.org\",\"password\":5}").status, 400);
        QCOMPARE(call("POST", s.cloud + "api/app/login", "[]").status, 400);
        QCOMPARE(call("GET", s.cloud + "api/my-servers").json, error("Session expired"));
        QCOMPARE(call("GET", s.cloud + "api/my-servers", {}, "Bearer nope").status, 401);
        QCOMPARE(call("GET", s.cloud + "api/my-servers", {}, token.toUtf8()).status, 401);  // no "Bearer "

        // The same e-mail replaces the account: the new list, the old token still good; an
        // account without a name and without servers.
        const QJsonArray one{kServers.at(1)};
        QCOMPARE(s.control("account", json({{"email", "grace@example.org"}, {"password", "pw2"}, {"servers", one}})).status,
                 200);
        // The token from the first login now shows the new list of one server: the list is looked
        // up at the request, not fixed when the token is issued.
        QCOMPARE(s.myServers(token).json, QJsonObject({{"servers", one}}));
        QCOMPARE(s.login("grace@example.org", "pw").status, 401);
        QCOMPARE(s.control("account", json({{"email", "ada@x.org"}, {"password", "a"}})).status, 200);
        const QString ada = s.login("ada@x.org", "a").json.value("token").toString();
        QCOMPARE(s.myServers(ada).json, QJsonObject({{"servers", QJsonArray()}}));

        // Revocation by e-mail leaves the other account's tokens; an empty body revokes all.
        QCOMPARE(s.control("revoke", json({{"email", "grace@example.org"}})).status, 200);
        // Replacing the account left this token valid; revoking is what ends it. The check on
        // ada's token next shows that the e-mail limits the effect.
        QCOMPARE(s.myServers(token).json, error("Session expired"));
        QCOMPARE(s.myServers(ada).status, 200);
        QCOMPARE(s.control("revoke").status, 200);
        QCOMPARE(s.myServers(ada).status, 401);

        // Control errors: nothing changes.
        struct Bad {
            QByteArray route, body;
            QString error;
        };
        // The expected texts are compared as beginnings, so a message may go on with details. ""
        // and "{" therefore share one text, while "[1]" is expected to name the array.
        const QList<Bad> bad{
            {"account", "{\"password\":\"x\"}", "missing \"email\""},
            {"account", "{\"email\":\"e@x\",\"password\":\"x\",\"servers\":\"p\"}", "servers must be an array"},
            {"account", "{\"email\":\"e@x\",\"password\":\"x\",\"name\":5}", "\"name\" must be a string"},
            {"account", "", "body is not a JSON object"},
            {"account", "[1]", "body is not a JSON object: an array"},
            {"revoke", "{\"email\":true}", "\"email\" must be a string"},
            {"revoke", "{", "body is not a JSON object"},
        };
        for (const Bad &b : bad) {
            const Reply r = s.control(QString::fromLatin1(b.route), b.body);
            QVERIFY2(r.status == 400 && r.json.value("error").toString().startsWith(b.error),
                     qPrintable(QString::number(r.status) + " " + QString::fromUtf8(r.body)));
        }
        // Three of the refused bodies carried this e-mail and password. The failed login shows
        // that none of them created the account before its bad field was found.
        QCOMPARE(s.login("e@x", "x").status, 401);
        QCOMPARE(s.control("nothing").status, 404);
        // A known route with the wrong method is 405, an unknown one 404.
        QCOMPARE(s.control("account", {}, "GET").status, 405);
    }

    void browserPageSwitchesAndExchange()
    {
        Server s;
        QVERIFY2(s.start({"--control"}), qPrintable(s.lines.join('\n')));
        QCOMPARE(s.control("account", json({{"email", "grace@example.org"}, {"password", "pw"}, {"name", "Grace"},
                                             {"servers", kServers}}))
                     .status,
                 200);
        // 16 characters repeated 4 times make a verifier of 64. The page gets only its hash; the
        // verifier itself is first sent in the exchange.
        const QString verifier = QStringLiteral("0123456789abcdef").repeated(4);
        const QString challenge = sha256Hex(verifier);

        // No switch: the form, the device name escaped; a challenge that is not 64 lower-case hex: 400.
        const Reply form = s.page(challenge, QStringLiteral("Ann's <box> & +"));
        QCOMPARE(form.status, 200);
        QVERIFY(form.contentType.startsWith("text/html"));
        QVERIFY2(form.body.contains("Device: Ann's &lt;box&gt; &amp; +"), form.body.constData());
        QVERIFY(form.body.contains("<form method=\"post\""));
        // Labelled fields of their types, the e-mail focused, one inline style sheet; no
        // script and nothing from outside.
        for (const char *part : {"<label for=\"email\">E-mail</label>",
                                 "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" required autofocus",
                                 "<label for=\"password\">Password</label>",
                                 "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\"",
                                 "<style>", "<meta name=\"viewport\""})
            QVERIFY2(form.body.contains(part), part);
        for (const char *absent : {"<script", "src=", "href=", "<link", "@import", "url("})
            QVERIFY2(!form.body.contains(absent), absent);
        QCOMPARE(form.body.count("<style>"), 1);
        QVERIFY(form.body.contains("value=\"\""));  // no demo account here: nothing prefilled
        // The same hash in upper case, one digit too few, and an empty value are all refused
        // before a form is shown.
        QCOMPARE(s.page(challenge.toUpper()).status, 400);
        QCOMPARE(s.page(challenge.left(63)).status, 400);
        QCOMPARE(s.page({}).status, 400);

        // The form posted: a wrong pair shows the page again with the error, the right one
        // sends the browser back to the app with a one-time code.
        const QString post = s.cloud + "app-login?challenge=" + challenge;
        // The challenge stays in the query of the posted URL, and the fields go in the body as
        // form data, where %40 stands for "@".
        const Reply wrong = call("POST", post, "email=grace%40example.org&password=nope", {},
                                 "application/x-www-form-urlencoded");
        QCOMPARE(wrong.status, 401);
        QVERIFY(wrong.body.contains("Wrong e-mail or password."));
        // The typed e-mail is filled in again after a failed attempt.
        QVERIFY2(wrong.body.contains("value=\"grace@example.org\""), wrong.body.constData());
        QVERIFY(wrong.body.contains("<label for=\"password\">Password</label>"));
        // Markup in the e-mail is shown as text, in the field's value too.
        const Reply marked = call("POST", post, "email=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%40x&password=nope", {},
                                  "application/x-www-form-urlencoded");
        QCOMPARE(marked.status, 401);
        QVERIFY2(!marked.body.contains("<script"), marked.body.constData());
        // The quote matters as much as the angle brackets: unescaped, %22 would close the value
        // attribute and the rest would become markup.
        QVERIFY2(marked.body.contains("value=\"&lt;script&gt;alert(1)&lt;/script&gt;&quot;@x\""), marked.body.constData());
        const Reply right = call("POST", post, "email=grace%40example.org&password=pw", {},
                                 "application/x-www-form-urlencoded");
        QCOMPARE(right.status, 302);
        QVERIFY2(QRegularExpression("^velloran://auth\\?code=[0-9a-f]{32}$").match(QString::fromUtf8(right.location)).hasMatch(),
                 right.location.constData());

        // The exchange: the code once, only with the verifier that hashes to its challenge.
        const QString code = codeOf(right.location);
        const Reply exchanged = s.exchange(code, verifier);
        QCOMPARE(exchanged.status, 200);
        QCOMPARE(exchanged.json.value("email").toString(), QString("grace@example.org"));
        QCOMPARE(exchanged.json.value("name").toString(), QString("Grace"));
        // The token from the exchange opens the server list just as one from api/app/login does.
        QCOMPARE(s.myServers(exchanged.json.value("token").toString()).status, 200);
        QCOMPARE(s.exchange(code, verifier).json, error("Invalid code"));

        // Approve as: the page answers the callback at once. A wrong verifier uses the code up.
        QCOMPARE(s.control("switches", json({{"approveAs", "grace@example.org"}})).status, 200);
        const QString second = codeOf(s.page(challenge).location);
        // Makes sure a code was issued, so that the refusal below comes from the verifier and not
        // from an empty code.
        QCOMPARE(second.size(), 32);
        // One more character gives another hash, so the exchange fails. The right verifier is then
        // refused as well, because the failed attempt has spent the code.
        QCOMPARE(s.exchange(second, verifier + "0").status, 400);
        QCOMPARE(s.exchange(second, verifier).json, error("Invalid code"));
        QCOMPARE(s.exchange("", verifier).status, 400);
        QCOMPARE(call("POST", s.cloud + "api/app/exchange", "not json").json, error("Invalid code"));

        // The callback switches.
        const QList<std::pair<QString, QString>> callbacks{
            {"bare", "^velloran://auth$"},
            {"empty", "^velloran://auth\\?code=$"},
            {"double", "^velloran://auth\\?code=[0-9a-f]{32}&code=[0-9a-f]{32}$"},
        };
        for (const auto &[name, pattern] : callbacks) {
            QCOMPARE(s.control("switches", json({{"approveAs", "grace@example.org"}, {"callback", name}})).status, 200);
            const Reply r = s.page(challenge);
            QCOMPARE(r.status, 302);
            QVERIFY2(QRegularExpression(pattern).match(QString::fromUtf8(r.location)).hasMatch(), r.location.constData());
        }
        // Of two codes, the first is the one issued.
        QVERIFY(s.exchange(codeOf(s.page(challenge).location), verifier).status == 200);

        // The exchange's reply without e-mail and/or name.
        for (const auto &[omitEmail, omitName] : {std::pair{true, false}, {false, true}, {true, true}}) {
            QCOMPARE(s.control("switches", json({{"approveAs", "grace@example.org"}, {"omitEmail", omitEmail},
                                                  {"omitName", omitName}}))
                         .status,
                     200);
            // Loads the page again in every round, since a code works for one exchange.
            const QJsonObject reply = s.exchange(codeOf(s.page(challenge).location), verifier).json;
            QVERIFY(reply.contains("token"));
            QCOMPARE(reply.contains("email"), !omitEmail);
            QCOMPARE(reply.contains("name"), !omitName);
        }

        // An account without a name leaves "name" out.
        QCOMPARE(s.control("account", json({{"email", "ada@x.org"}, {"password", "a"}})).status, 200);
        // The loop ended with both omit switches on, and this request does not name them. The
        // e-mail expected below shows that a new "switches" request resets what it leaves out, so
        // "name" is absent because of the account.
        QCOMPARE(s.control("switches", json({{"approveAs", "ada@x.org"}})).status, 200);
        const QJsonObject ada = s.exchange(codeOf(s.page(challenge).location), verifier).json;
        QCOMPARE(ada.value("email").toString(), QString("ada@x.org"));
        QVERIFY(!ada.contains("name"));

        // A switch of the wrong type changes nothing; an empty body turns every switch off.
        QCOMPARE(s.control("switches", "{\"omitEmail\":\"yes\"}").json, error("\"omitEmail\" must be a boolean"));
        // Still a redirect: the refused request left "approveAs" in force. After the empty body
        // the same page answers 200 with the form.
        QCOMPARE(s.page(challenge).status, 302);
        QCOMPARE(s.control("switches").status, 200);
        QCOMPARE(s.page(challenge).status, 200);
    }

    void logAndFaults()
    {
        Server s;
        QVERIFY2(s.start({"--control"}), qPrintable(s.lines.join('\n')));
        QCOMPARE(s.control("account", json({{"email", "grace@example.org"}, {"password", "secret-pw"},
                                             {"servers", kServers}}))
                     .status,
                 200);
        QCOMPARE(s.control("switches", json({{"approveAs", "grace@example.org"}})).status, 200);
        const QString verifier = QStringLiteral("fedcba9876543210").repeated(4);
        // From here to the form post, the order and number of requests to the account site must
        // match the list compared below. Control requests do not appear in that list.
        const QString token = s.login("grace@example.org", "secret-pw").json.value("token").toString();
        const QString code = codeOf(s.page(sha256Hex(verifier)).location);
        const QString token2 = s.exchange(code, verifier).json.value("token").toString();
        QVERIFY(!token.isEmpty() && !token2.isEmpty());
        QCOMPARE(s.myServers(token).status, 200);
        call("POST", s.cloud + "app-login?challenge=" + sha256Hex(verifier), "email=a%40b&password=form-pw", {},
             "application/x-www-form-urlencoded");

        // The log: every request in order, with passwords, verifiers, codes and tokens as "***".
        const Reply log = s.control("log", {}, "GET");
        QCOMPARE(log.status, 200);
        const QJsonArray entries = log.json.value("log").toArray();
        QStringList targets;
        for (const auto &e : entries)
            targets << e.toObject().value("method").toString() + " " + e.toObject().value("target").toString().section('?', 0, 0);
        QCOMPARE(targets, (QStringList{"POST /api/app/login", "GET /app-login", "POST /api/app/exchange",
                                       "GET /api/my-servers", "POST /app-login"}));
        // Parses the logged body of entry `i` as JSON. It suits the JSON requests only; the form
        // post at index 4 is checked as plain text.
        const auto body = [&](int i) { return QJsonDocument::fromJson(entries.at(i)["body"].toString().toUtf8()).object(); };
        QCOMPARE(body(0).value("password").toString(), QString("***"));
        QCOMPARE(body(0).value("email").toString(), QString("grace@example.org"));
        QCOMPARE(body(2), QJsonObject({{"code", "***"}, {"verifier", "***"}}));
        QCOMPARE(entries.at(3)["headers"]["Authorization"].toString(), QString("Bearer ***"));
        QVERIFY(entries.at(4)["body"].toString().contains("password=***"));
        QCOMPARE(entries.at(2)["status"].toInt(), 200);
        // Searches the raw log, not chosen fields, so a secret in a target, header or body would
        // be found wherever it stood.
        for (const QString &secret : {QString("secret-pw"), QString("form-pw"), verifier, code, token, token2})
            QVERIFY2(!log.body.contains(secret.toUtf8()), qPrintable(secret));
        // Also needed further down, where the first log entry is taken to be the first faulted
        // request.
        QCOMPARE(s.control("log/clear").status, 200);
        QCOMPARE(s.control("log", {}, "GET").json.value("log").toArray().size(), 0);

        // Faults: the variant replies, each for as many requests as asked, logged by rule.
        const QByteArray html = "<html><body>Internal error</body></html>";
        // A fault as it is posted to the control, the request that should meet it, and the status
        // and exact body expected back.
        struct Rule {
            QJsonObject fault;
            std::function<Reply()> request;
            int status;
            QByteArray body;
        };
        const auto loginNow = [&] { return s.login("grace@example.org", "secret-pw"); };
        const auto serversNow = [&] { return s.myServers(token); };
        // Between them the rules cover a fault with and without a method, with a header of its
        // own, and with "times" given or left out.
        const QList<Rule> rules{
            {{{"method", "POST"}, {"path", "api/app/login"}, {"status", 201}, {"body", "{\"token\":\"t\"}"}},
             loginNow, 201, "{\"token\":\"t\"}"},
            {{{"method", "POST"}, {"path", "api/app/login"}, {"status", 500}, {"body", QString::fromUtf8(html)},
              {"headers", QJsonObject{{"Content-Type", "text/html"}}}},
             loginNow, 500, html},
            {{{"method", "GET"}, {"path", "api/my-servers"}, {"status", 403}, {"body", "{\"servers\":[]}"}, {"times", 2}},
             serversNow, 403, "{\"servers\":[]}"},
            {{{"path", "api/my-servers"}, {"status", 200}, {"body", "{\"servers\":[{\"id\":\"p\",\"name\":\"P\",\"url\":\"http://127.0.0.1:1\"}]}"}},
             serversNow, 200, "{\"servers\":[{\"id\":\"p\",\"name\":\"P\",\"url\":\"http://127.0.0.1:1\"}]}"},
        };
        for (const Rule &rule : rules) {
            QCOMPARE(s.control("fault", json(rule.fault)).status, 200);
            // Without "times" a rule fires once. With 2, as in the third rule, two requests get
            // 403 and the one after them 200.
            const int times = rule.fault.value("times").toInt(1);
            for (int i = 0; i < times; ++i) {
                const Reply r = rule.request();
                QCOMPARE(r.status, rule.status);
                QCOMPARE(r.body, rule.body);
                if (rule.fault.contains("headers"))
                    QVERIFY(r.contentType.startsWith("text/html"));
            }
            // Then the site answers as usual again.
            const Reply after = rule.request();
            QCOMPARE(after.status, 200);
            // The last rule's fault also has status 200, so only the body tells it from the real
            // answer, which carries a "connectionCode" and a second server.
            QVERIFY(after.body != rule.body);
        }
        const QJsonArray faulted = s.control("log", {}, "GET").json.value("log").toArray();
        // The log names the rule by method and path as they were posted, without the leading "/"
        // that targets have.
        QCOMPARE(faulted.first()["fault"].toString(), QString("POST api/app/login"));
        QCOMPARE(faulted.first()["status"].toInt(), 201);

        // A rule cleared before it fires; a rule that matches nothing leaves other routes alone.
        QCOMPARE(s.control("fault", json({{"path", "api/app/login"}, {"status", 503}})).status, 200);
        QCOMPARE(s.control("fault", json({{"clear", true}})).status, 200);
        QCOMPARE(loginNow().status, 200);
        QCOMPARE(s.control("fault", json({{"path", "api/elsewhere"}, {"status", 503}})).status, 200);
        QCOMPARE(loginNow().status, 200);

        // Bad fault rules.
        QCOMPARE(s.control("fault", "{\"status\":500}").json, error("missing \"path\""));
        QCOMPARE(s.control("fault", "{\"path\":\"api/app/login\",\"times\":\"x\"}").json, error("\"times\" must be an integer"));
        QCOMPARE(s.control("fault", "{\"path\":\"api/app/login\",\"headers\":[]}").status, 400);
        // None of the refused rules took effect. The rule for "api/elsewhere" may still be
        // waiting, but it does not match a login.
        QCOMPARE(loginNow().status, 200);
    }

    // The controls exist only with --control, and only on the chat port.
    void controlsOnlyWhereAsked()
    {
        Server plain;
        QVERIFY2(plain.start({}), qPrintable(plain.lines.join('\n')));
        QCOMPARE(plain.control("account", json({{"email", "e@x"}, {"password", "x"}})).status, 404);
        // The 401 shows that the account site is running and has no such account, so the 404
        // before it concerns the control route alone.
        QCOMPARE(plain.login("e@x", "x").status, 401);
        Server s;
        QVERIFY2(s.start({"--control"}), qPrintable(s.lines.join('\n')));
        QCOMPARE(call("POST", s.cloud + "__control/cloud/account", json({{"email", "e@x"}, {"password", "x"}})).status,
                 404);
        QCOMPARE(s.login("e@x", "x").status, 401);
    }

    // --demo: ann's account lists the chat server's own base; the data file keeps accounts
    // and tokens across a restart.
    void demoAccountKeptInTheDataFile()
    {
        // Declared before the servers, so it is destroyed after them and the data file's directory
        // outlasts both runs.
        QTemporaryDir dir;
        const QStringList args{"--demo", "--control", "--data", dir.filePath("server.json")};
        QString token, password;
        {
            Server s;
            QVERIFY2(s.start(args), qPrintable(s.lines.join('\n')));
            // start() waited for this line with --demo, so it can be taken as the last one. The
            // password is read from the output, not assumed.
            const auto m = QRegularExpression("^demo account: ann@example\\.com, password (\\S+)$").match(s.lines.last());
            QVERIFY2(m.hasMatch(), qPrintable(s.lines.join('\n')));
            password = m.captured(1);
            token = s.login("ann@example.com", password).json.value("token").toString();
            QVERIFY(!token.isEmpty());
            QCOMPARE(s.myServers(token).json.value("servers").toArray(),
                     (QJsonArray{QJsonObject{{"id", "team"}, {"name", "Team"}, {"url", s.chat.chopped(1)},
                                             {"connectionCode", "TEAM2024"}}}));
            QCOMPARE(s.control("account", json({{"email", "grace@example.org"}, {"password", "pw"}})).status, 200);
            // Stopped explicitly so that the exit code can be checked and the first server is gone
            // before the second opens the same data file.
            s.stop();
            QCOMPARE(s.process.exitCode(), 0);
        }
        Server again;
        QVERIFY2(again.start(args), qPrintable(again.lines.join('\n')));
        // The same password is announced again, so it was kept and not made anew at the second
        // start.
        QVERIFY(again.lines.last().endsWith(password));
        const Reply servers = again.myServers(token);
        QCOMPARE(servers.status, 200);
        // The second run may get another port. The demo entry has to follow the running chat
        // server, not repeat the URL of the first run.
        QCOMPARE(servers.json.value("servers").toArray().first()["url"].toString(), again.chat.chopped(1));
        QCOMPARE(again.login("grace@example.org", "pw").status, 200);
    }
};

// Sets up a QCoreApplication, whose event loop the network and process waits need, and does not
// require a display.
QTEST_GUILESS_MAIN(TstCloudControl)
#include "tst_cloud_control.moc"
