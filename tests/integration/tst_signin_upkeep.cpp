// Server upkeep against the local chat server: the host status poll and its
// re-probe (virtual time), rescue commands, the extra-server loop (virtual
// time), preference uploads, and the watched websites' checks.
#include "SignInTestKit.h"

#include "LocalServer.h"

#include "api/HealthCheck.h"
#include "models/BuildConfig.h"
#include "models/IDCodec.h"
#include "util/Timing.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace SignInTest;
using namespace std::chrono_literals;

namespace {

// Drops the one trailing slash so that callers can append "/h/ok" without doubling it, and so that
// the result can be compared directly with serverURLString().
QString baseText(const LocalServer &s, bool tls = false)
{
    QString t = s.baseUrl(tls).toString();
    if (t.endsWith('/'))
        t.chop(1);
    return t;
}

// Counts the log entries of kind "request" for one path, written without its leading slash; other
// log events are skipped, and an empty method matches GET and POST alike. The log is read afresh
// on each call, so QTRY_COMPARE(count(...), n) can wait for a request that is still on its way.
int count(const LocalServer &s, const QString &path, const QByteArray &method = {})
{
    int n = 0;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.path == path && (method.isEmpty() || e.method == method))
            ++n;
    return n;
}

// Returns the request bodies in log order, so first() and last() mean the earliest and latest
// request since the last clearLogs(). A body that is not a JSON object becomes an empty object
// instead of being left out, which keeps one entry per request.
QList<QJsonObject> bodies(const LocalServer &s, const QString &path)
{
    QList<QJsonObject> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.path == path)
            out << QJsonDocument::fromJson(e.body).object();
    return out;
}

// Starts a server on a port chosen by the system (port 0), so several can run in one test. A
// failed start ends the whole run through qFatal, since a helper that returns a value cannot use
// QVERIFY. The caller owns the server and must keep it alive while the session talks to it.
std::unique_ptr<LocalServer> server(bool tls = false)
{
    LocalServer::Options o;
    o.tls = tls;
    o.timeScale = 0;
    auto s = std::make_unique<LocalServer>(o);
    const QString err = s->start(QStringLiteral("127.0.0.1"), 0);
    if (!err.isEmpty())
        qFatal("local server: %s", qPrintable(err));
    return s;
}

// The id must be the same one used as the key in setServerTokens() and as the second argument of
// IDCodec::encode(), because that is how tests tie the profile to its token and its chats.
ServerProfile profile(qint64 id, const QString &url)
{
    ServerProfile p;
    p.serverId = id;
    p.name = QStringLiteral("s");
    p.url = url;
    return p;
}

// Virtual time for one test.
struct VirtualTime {
    Timing timing;
    // The clock is made virtual before it is installed, so the code under test cannot start a
    // sleep on it in real time. What gets installed is a pointer to this object's own member, so
    // the object must stay where it was built.
    VirtualTime()
    {
        timing.setVirtual(true);
        Timing::install(&timing);
    }
    // Uninstalls the clock before the member is destroyed. Tests declare this object after the
    // session, so it goes first and the session is torn down with no pointer left to a dead clock.
    ~VirtualTime() { Timing::install(nullptr); }
    // Lets the work of the previous step reach its next sleep first.
    void advance(std::chrono::milliseconds by)
    {
        // These 120 ms are real time: the event loop runs and local replies arrive while the
        // virtual clock stands still. A sleep begun only after the advance would count from the
        // new time and miss this step.
        QTest::qWait(120);
        timing.advance(by);
        settle();
    }
};

// A site endpoint that answers nothing until `n` requests are waiting, then all at once.
class HoldingSite : public QTcpServer {
public:
    // Proves that requests overlap. With n = 5, a client that sends one request and waits for its
    // reply before sending the next gets no answer, because the other four never arrive; only five
    // open requests together release the replies. The request path is not looked at.
    explicit HoldingSite(int n) : m_n(n)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (auto *sock = nextPendingConnection()) {
                connect(sock, &QTcpSocket::readyRead, this, [this, sock] {
                    m_buf[sock] += sock->readAll();
                    // A request counts once its header block is complete, however many pieces it
                    // came in. The second condition keeps a socket that sends more data while
                    // waiting from being counted twice.
                    if (!m_buf[sock].contains("\r\n\r\n") || m_waiting.contains(sock))
                        return;
                    m_waiting << sock;
                    // Recorded before the release below empties the list, so the peak survives for
                    // the test to read.
                    maxWaiting = std::max(maxWaiting, int(m_waiting.size()));
                    if (m_waiting.size() >= m_n)
                        for (auto *w : std::exchange(m_waiting, {})) {
                            const QByteArray body = R"({"ok":true,"service":"s","time":"2026-01-01T00:00:00Z"})";
                            // "Connection: close" gives each request a socket of its own, which
                            // matters because waiting requests are counted per socket.
                            w->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                            w->disconnectFromHost();
                        }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/health").arg(serverPort()); }
    int maxWaiting = 0;

private:
    int m_n;
    QHash<QTcpSocket *, QByteArray> m_buf;
    QList<QTcpSocket *> m_waiting;
};

} // namespace

// Qt Test runs each private slot as a test, apart from cleanup(). Every test builds its own
// Installation and servers, so they do not depend on each other's order. QTRY_ macros are used
// where a result arrives through the event loop, plain QCOMPARE where it must already hold.
class TstSignInUpkeep : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test, including one that left early on a failed check. The
    // server addresses and the timeout are set through static functions, so an override left in
    // place would leak into the next test.
    void cleanup()
    {
        Config::resetServersForTesting();
        HealthCheck::setTimeoutForTesting(std::nullopt);
    }

    // Follows the host status poll in 4000 ms virtual steps: two servers report their accounts,
    // then six failures in a row drive the offline state and the re-probe, and one success undoes
    // both.
    void hostPollCountsFailuresAndReprobes()
    {
        Installation inst;
        auto B = server(true);
        auto pubStandIn = server();
        auto macStandIn = server();
        // With times = 0 the fault keeps answering, so every identity probe here fails. That makes
        // probes countable on this server and leaves the session no reason to move away from B.
        pubStandIn->addFault({.method = "GET", .path = "api/server-identity", .times = 0, .status = 500});
        Config::setServersForTesting(baseText(*pubStandIn), baseText(*B), baseText(*macStandIn));
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        // The key "abc" is not a number and must be dropped: the check on macChatAccounts() below
        // expects only 12. The status has no rescue entry, which must read as rescue offline.
        B->setHostStatus({{"online", true}, {"mac", "m1"}, {"chatAccounts", QJsonObject{{"12", "a@x"}, {"abc", "b@x"}}}});
        auto two = server();
        const qint64 ann2 = two->addUser(QStringLiteral("ann"));
        two->setHostStatus({{"online", true}, {"chatAccounts", QJsonObject{{"12", "a@x"}}}});

        auto s = inst.start();
        VirtualTime vt;
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        s->setExtraServers({profile(2, baseText(*two))});
        s->setServerTokens({{2, two->tokenFor(ann2)}});

        s->startHostStatusPolling();
        QTRY_VERIFY(s->claudeHostOnline());
        // Accounts of an extra server are kept under its server id and with encoded ids, so
        // account 12 here does not collide with account 12 of the primary, which keeps its plain
        // number.
        QTRY_COMPARE(s->serverChatAccounts().value(2).value(IDCodec::encode(12, 2)), QStringLiteral("a@x"));
        QCOMPARE(s->macChatAccounts(), (QHash<qint64, QString>{{12, "a@x"}}));
        QCOMPARE(s->claudeHostName(), std::optional<QString>("m1"));
        QCOMPARE(s->claudeRescueOnline(), false);
        // A second poll would show up in the loop below as more than one failure for each 4000 ms
        // step.
        s->startHostStatusPolling();  // no second poll
        QTest::qWait(50);

        // Six faults match the six passes of the loop, so the seventh poll gets a normal answer
        // and can show the reset.
        B->addFault({.method = "GET", .path = "api/claude/host", .times = 6, .status = 500});
        // Expected total of identity probes after each failure: it goes up at failures 3 and 6 and
        // stays put at 1, 2, 4 and 5, so one probe for every three failures in a row.
        const QList<int> probes{0, 0, 1, 1, 1, 2};
        for (int i = 1; i <= 6; ++i) {
            vt.advance(4000ms);
            QTRY_COMPARE(s->hostPollFails(), qint64(i));
            QTRY_COMPARE(count(*pubStandIn, "api/server-identity"), probes[i - 1]);
            // One failure is tolerated and the second turns the host offline: true for i = 1,
            // false from i = 2 on.
            QCOMPARE(s->claudeHostOnline(), i < 2);
            QTest::qWait(50);
        }
        QCOMPARE(s->serverURLString(), baseText(*B));  // the probe kept the base
        // A success resets the count.
        vt.advance(4000ms);
        QTRY_COMPARE(s->hostPollFails(), qint64(0));
        QTRY_VERIFY(s->claudeHostOnline());

        // {"online": false}: false at once, not counted.
        B->setHostStatus({{"online", false}});
        // The usage refresh brings in the new status without a step of the virtual clock. A server
        // that says the host is offline is believed at once, unlike a failed request, which needs
        // a second one.
        QCoro::waitFor(s->refreshClaudeUsage());
        QCOMPARE(s->claudeHostOnline(), false);
        QCOMPARE(s->hostPollFails(), qint64(0));
        QCOMPARE(s->claudeHostName(), std::optional<QString>("m1"));  // absent "mac" keeps the name
    }

    // Checks what the rescue commands return for different replies, and that their failures stay
    // out of lastError().
    void rescueCommands()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        auto s = inst.start();
        QCOMPARE(QCoro::waitFor(s->restartMac()), false);  // no base, no request
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        s->setLastError(QStringLiteral("keep"));
        struct Case {
            int status;
            QByteArray body;
            bool expected;
        };
        // The result says whether the command was accepted, not what "ok" holds: a 200 with "ok":
        // false gives true. A 200 whose "ok" is a string does not decode and gives false, as does
        // a 500.
        for (const Case &c : {Case{200, R"({"ok":false})", true}, Case{200, R"({"ok":"yes"})", false},
                              Case{500, R"({"error":"x"})", false}}) {
            B->addFault({.method = "POST", .path = "api/rescue/restart", .status = c.status, .body = c.body});
            QCOMPARE(QCoro::waitFor(s->restartMac()), c.expected);
        }
        QCOMPARE(s->lastError(), std::optional<QString>("keep"));
        B->addFault({.method = "POST", .path = "api/rescue/rollback", .status = 200, .body = R"({"ok":true})"});
        QVERIFY(QCoro::waitFor(s->rollbackMac(0)));
        // Zero steps must be sent as an explicit 0 and not left out of the body.
        QCOMPARE(bodies(*B, "api/rescue/rollback").last(), QJsonObject({{"steps", 0}}));
    }

    // The loop wakes every 1000 ms of virtual time, fetches the open chat's messages from the
    // extra server, and tries to reconnect on every 15th pass. Page requests count the passes here
    // and bootstrap requests count the reconnects.
    void extraServerLoop()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        auto two = server();
        const qint64 ann2 = two->addUser(QStringLiteral("ann"));
        const qint64 bob2 = two->addUser(QStringLiteral("bob"));
        const qint64 chat2 = two->createDirect(ann2, bob2);
        // Refused upgrades keep the live connection to this server down, so the loop goes on
        // having both a page to fetch and a reconnect to try.
        two->setRefuseUpgrades(403);

        auto s = inst.start();
        VirtualTime vt;
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        s->setExtraServers({profile(2, baseText(*two))});
        s->setServerTokens({{2, two->tokenFor(ann2)}});
        // The encoded id tells the session that the chat belongs to server 2, while the request
        // path below carries that server's own plain id.
        s->setSelectedChatId(IDCodec::encode(chat2, 2));
        const QString page = QStringLiteral("api/chats/%1/messages").arg(chat2);

        s->startExtraPolling();
        settle();
        QCOMPARE(count(*two, page), 0);  // nothing at once
        for (int pass = 1; pass <= 30; ++pass) {
            vt.advance(1000ms);
            QTRY_COMPARE(count(*two, page), pass);
            // Integer division gives the expected reconnects: 0 for passes 1 to 14, 1 for 15 to
            // 29, 2 at 30. Only on passes 15 and 30 is a new request still on its way, so only
            // there does the check wait.
            if (pass % 15 == 0)
                QTRY_COMPARE(count(*two, "api/bootstrap"), pass / 15);
            else
                QCOMPARE(count(*two, "api/bootstrap"), pass / 15);
        }
        QTest::qWait(100);  // the reconnect's refused socket settles

        // A restart at pass 10 of a new run: one loop, the next reconnect 15 passes later.
        two->clearLogs();
        for (int pass = 1; pass <= 10; ++pass) {
            vt.advance(1000ms);
            QTRY_COMPARE(count(*two, page), pass);
        }
        // Restarting must also restart the pass count. If the ten passes already made still
        // counted, the next bootstrap would come at pass 5 below instead of pass 15.
        s->startExtraPolling();
        two->clearLogs();
        for (int pass = 1; pass <= 15; ++pass) {
            vt.advance(1000ms);
            QTRY_VERIFY(count(*two, page) >= pass);
            QVERIFY(count(*two, page) <= pass + 1);  // the old loop's last pass at most
            if (pass < 15)
                QCOMPARE(count(*two, "api/bootstrap"), 0);
        }
        QTRY_COMPARE(count(*two, "api/bootstrap"), 1);
        QTest::qWait(100);

        // The primary's open conversation is never fetched by the loop.
        B->clearLogs();
        // An id that did not go through IDCodec::encode() belongs to the primary server.
        s->setSelectedChatId(42);
        vt.advance(1000ms);
        QTest::qWait(50);
        QCOMPARE(count(*B, "api/chats/42/messages"), 0);

        // Logout stops it.
        s->setSelectedChatId(IDCodec::encode(chat2, 2));
        s->logout();
        two->clearLogs();
        // Twenty passes cover a reconnect (every 15) as well as the page fetches, so an empty log
        // rules out both.
        for (int i = 0; i < 20; ++i)
            vt.advance(1000ms);
        QTest::qWait(50);
        QCOMPARE(two->requestLog().size(), 0);
    }

    // Changing preferences saves them at once and uploads them in the background. The test covers
    // the body sent, how quick changes are merged, and how the push token travels with the
    // preferences.
    void preferenceUploads()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));

        NotifPrefs muted;
        muted.muteAll = true;
        s->setNotifPrefs(muted);
        // Checked without waiting: the save must be done when setNotifPrefs() returns, whatever
        // becomes of the upload.
        QVERIFY(inst.defaults().contains("notifPrefs"));
        QTRY_COMPARE(count(*B, "api/push/prefs", "POST"), 1);
        const QJsonObject body = bodies(*B, "api/push/prefs").first();
        QCOMPARE(body.value("muteAll").toBool(), true);
        // Muting everything leaves the settings of each category as they were, so they are still
        // there when the mute is lifted.
        QCOMPARE(body.value("directMessages").toObject(), QJsonObject({{"level", "Banner"}, {"sound", true}}));
        QVERIFY(body.contains("groupMessages") && body.contains("mentions"));
        QVERIFY(!body.contains("token") && !body.contains("calls") && !body.contains("communityPosts"));
        // Its reply comes back first, so the first change below starts an upload of its own.
        QTest::qWait(300);

        // Three changes while each reply is held: one upload in flight, the last value sent last.
        B->clearLogs();
        B->addFault({.method = "POST", .path = "api/push/prefs", .times = 0, .delayMs = 300, .after = true});
        // Each value differs from the one before, and only the third has directMessages.sound off.
        // The first starts an upload; the second and third arrive while its reply is held, and
        // only the third is sent afterwards. That makes two requests, and the last body shows
        // which value won.
        for (int i = 1; i <= 3; ++i) {
            NotifPrefs p;
            p.directMessages.sound = i != 3;
            p.mentions.sound = i == 2;
            s->setNotifPrefs(p);
            settle();
        }
        QTRY_COMPARE(count(*B, "api/push/prefs", "POST"), 2);
        // Longer than the 300 ms for which a reply is held, so a third upload queued behind the
        // second would have shown itself.
        QTest::qWait(400);
        QCOMPARE(count(*B, "api/push/prefs", "POST"), 2);
        const QJsonObject last = bodies(*B, "api/push/prefs").last();
        QCOMPARE(last.value("directMessages").toObject().value("sound").toBool(), false);

        // Without a base: saved, nothing sent.
        s->setServerURLString(QString());
        B->clearFaults();
        B->clearLogs();
        s->setNotifPrefs(NotifPrefs());
        QTest::qWait(100);
        QCOMPARE(B->requestLog().size(), 0);

        // Signed in: the token is kept; a failed registration still uploads the prefs with it.
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        B->addFault({.method = "POST", .path = "api/push/register", .status = 500, .body = R"({"error":"x"})"});
        QCoro::waitFor(s->sendPushToken("p1"));
        QCOMPARE(s->pushToken(), std::optional<QString>("p1"));
        // Read without waiting, so sendPushToken() must finish only after the preferences have
        // reached the server, even though the registration before them failed.
        QCOMPARE(bodies(*B, "api/push/prefs").last().value("token").toString(), QStringLiteral("p1"));

        // sendPushToken while signed out does nothing.
        s->setToken(std::nullopt);
        QCoro::waitFor(s->sendPushToken("p2"));
        QCOMPARE(s->pushToken(), std::optional<QString>("p1"));
    }

    // Runs single website checks and compares the status, the message and the last-checked mark
    // for each kind of answer, then follows a site that fails after having been online.
    void websiteChecks()
    {
        Installation inst;
        auto site = server();
        auto s = inst.start();
        // Keeps the "h/held" case short, since that request gets no reply and ends only by this
        // timeout.
        HealthCheck::setTimeoutForTesting(300ms);
        // Appends a site to the current list and returns its id, the key for its status and
        // last-checked time. Without a token argument the site has no token at all, which differs
        // from holding an empty one.
        auto addSite = [&](const QString &url, std::optional<QString> token = std::nullopt) {
            FleetProject p;
            p.name = QStringLiteral("site");
            p.healthURL = url;
            p.token = token;
            s->setFleetProjects(s->fleetProjects() + QList<FleetProject>{p});
            return p.id;
        };
        const QString base = baseText(*site);
        // Online means that a health record came back and could be decoded. The record's own "ok":
        // false does not make the site offline; it is kept and can be read through health().
        const QByteArray okFalse = R"({"ok":false,"service":"s","time":"2026-01-01T00:00:00Z"})";
        site->addFault({.method = "GET", .path = "h/ok", .times = 0, .status = 200, .body = okFalse});
        site->addFault({.method = "GET", .path = "h/missing", .times = 0, .status = 404, .body = "{}"});
        site->addFault({.method = "GET", .path = "h/text", .times = 0, .status = 200,
                        .headers = {{"Content-Type", "text/plain"}}, .body = "hello"});
        site->addFault({.method = "GET", .path = "h/held", .times = 0, .hang = true});

        const LocalServer::RefusedPort closed;
        struct Case {
            QString url;
            std::optional<QString> expect;  // none: online
            bool lastChecked;
        };
        // The malformed address (its bracket is not closed) fails before any request, so it alone
        // leaves no last-checked time. The file address is tried, but a file has no HTTP status,
        // hence the 0.
        const QList<Case> cases{
            {base + "/h/ok", std::nullopt, true},
            {base + "/h/missing", QStringLiteral("HTTP 404"), true},
            {closed.url() + "/h", QStringLiteral("Serveur injoignable"), true},
            {base + "/h/held", QStringLiteral("Pas de réponse (timeout)"), true},
            {QStringLiteral("http://[::1"), QStringLiteral("Invalid URL"), false},
            {QStringLiteral("file:///health.json"), QStringLiteral("HTTP 0"), true},
        };
        for (const auto &c : cases) {
            // QString() fills the optional with an empty string, so this is a site with an empty
            // token and not one without a token.
            const QUuid id = addSite(c.url, QString());
            QCoro::waitFor(s->refreshFleetProject(id));
            const FleetStatus st = s->fleetStatus().value(id);
            if (!c.expect) {
                QVERIFY2(st.isOnline(), qPrintable(c.url));
                QCOMPARE(st.health()->ok, false);
            } else {
                QVERIFY2(st.isOffline(), qPrintable(c.url));
                QCOMPARE(st.message(), *c.expect);
            }
            QCOMPARE(s->fleetLastChecked().contains(id), c.lastChecked);
        }
        // A 2xx body that is not a health record: the decoder's description.
        const QUuid textId = addSite(base + "/h/text");
        QCoro::waitFor(s->refreshFleetProject(textId));
        QVERIFY(s->fleetStatus().value(textId).isOffline());
        QVERIFY(!s->fleetStatus().value(textId).message().isEmpty());
        // An empty token sends no Authorization header.
        for (const auto &e : site->requestLog())
            if (e.path == "h/ok")
                QVERIFY(e.header("Authorization").isEmpty());
        // Failed checks are reported through each site's status and leave the session's general
        // error untouched.
        QCOMPARE(s->lastError(), std::nullopt);

        // Online, then one failure: still online; the second: offline "HTTP 500".
        site->clearFaults();
        // Faults for one path are used in the order they were added: the first answers once with a
        // good record, then the second answers every later check with 500.
        site->addFault({.method = "GET", .path = "h/flaky", .times = 1, .status = 200, .body = okFalse});
        site->addFault({.method = "GET", .path = "h/flaky", .times = 0, .status = 500, .body = "{}"});
        const QUuid flaky = addSite(base + "/h/flaky", QStringLiteral("tok"));
        QCoro::waitFor(s->refreshFleetProject(flaky));
        QVERIFY(s->fleetStatus().value(flaky).isOnline());
        const QDateTime first = s->fleetLastChecked().value(flaky);
        // Lets the clock move on, so the strict "later than" comparison below cannot fail on two
        // equal millisecond values.
        QTest::qWait(5);
        QCoro::waitFor(s->refreshFleetProject(flaky));
        // The grace for one failure applies to a site that was online. A site whose first check
        // fails, such as "h/missing" above, is offline straight away. The last-checked time moves
        // on even when the failure is forgiven.
        QVERIFY(s->fleetStatus().value(flaky).isOnline());
        QVERIFY(s->fleetLastChecked().value(flaky) > first);
        QCoro::waitFor(s->refreshFleetProject(flaky));
        QCOMPARE(s->fleetStatus().value(flaky).message(), QStringLiteral("HTTP 500"));
        bool sawToken = false;
        for (const auto &e : site->requestLog())
            if (e.path == "h/flaky")
                sawToken = sawToken || e.header("Authorization") == "Bearer tok";
        QVERIFY(sawToken);
    }

    // The five checks must be open at the same time: HoldingSite answers none of them until all
    // five are waiting, so checks run one by one would time out and end offline.
    void refreshFleetRunsChecksTogether()
    {
        Installation inst;
        auto s = inst.start();
        HoldingSite holding(5);
        QList<FleetProject> list;
        for (int i = 0; i < 5; ++i) {
            FleetProject p;
            p.name = QString::number(i);
            p.healthURL = holding.url() + QString::number(i);
            list << p;
        }
        s->setFleetProjects(list);
        QCoro::waitFor(s->refreshFleet());
        QCOMPARE(holding.maxWaiting, 5);
        for (const auto &p : list)
            QVERIFY(s->fleetStatus().value(p.id).isOnline());
    }

    // Merges the sites a server announces into the user's list, then checks that repeating the
    // sync costs nothing, where tokens are stored, and what removal and purging leave behind.
    void announcedSites()
    {
        Installation inst;
        auto s = inst.start();
        FleetProject own;
        own.name = QStringLiteral("mine");
        own.healthURL = QStringLiteral("http://127.0.0.1:1/own");
        s->setFleetProjects({own});
        FleetSiteDTO x;
        x.name = QStringLiteral("x");
        x.healthURL = QStringLiteral("http://127.0.0.1:1/x");
        x.token = QStringLiteral("site-secret");
        FleetSiteDTO dup;
        dup.name = QStringLiteral("dup");
        // The match is made on the health address and not on the name, so "dup" is recognised as
        // the user's existing "mine".
        dup.healthURL = own.healthURL;
        s->syncFleetSites(0, {x, dup});
        QCOMPARE(s->fleetProjects().size(), 2);  // the user's own URL is not added twice
        const QUuid xid = s->fleetProjects()[1].id;
        QCOMPARE(s->fleetProjects()[1].originServerId, std::optional<qint64>(0));
        // An unchanged sync must neither alter the list nor write to the settings. The log is
        // emptied first so that it holds only writes made by the second sync.
        Defaults::clearWriteLog();
        const auto before = s->fleetProjects();
        s->syncFleetSites(0, {x, dup});
        QCOMPARE(s->fleetProjects(), before);
        QVERIFY(Defaults::writeLog().isEmpty());
        // A renamed site keeps its id.
        x.name = QStringLiteral("x2");
        s->syncFleetSites(0, {x});
        QCOMPARE(s->fleetProjects()[1].id, xid);
        QCOMPARE(s->fleetProjects()[1].name, QStringLiteral("x2"));
        // Tokens are kept in the secret store, not in the settings.
        QVERIFY(!inst.defaults().data("fleetProjects").contains("site-secret"));
        // Either place will do, since the token may be in the store's cache before it reaches the
        // keyring.
        QVERIFY(inst.keyring->items().value("fleetTokens").contains("site-secret")
                || inst.secrets->cached("fleetTokens").value_or(QString()).contains("site-secret"));
        // Removal drops the status, keeps the last-checked time.
        s->mutateFleetStatus([&](auto &m) { m.insert(own.id, FleetStatus::offline("x")); });
        s->mutateFleetLastChecked([&](auto &m) { m.insert(own.id, QDateTime::currentDateTimeUtc()); });
        s->removeFleetProject(own.id);
        QVERIFY(!s->fleetStatus().contains(own.id));
        QVERIFY(s->fleetLastChecked().contains(own.id));
        QCOMPARE(s->fleetProjects().size(), 1);
        // Purge.
        s->purgeFleetSites(0);
        QCOMPARE(s->fleetProjects().size(), 0);
        Defaults::clearWriteLog();
        // No site came from server 3, so there is nothing to remove and nothing may be written.
        s->purgeFleetSites(3);
        QVERIFY(Defaults::writeLog().isEmpty());
    }

    // A site the user added below a server's sites stays there: the server's
    // next syncs (every resynchronisation, so every restart) update its sites
    // where they stand, add new ones after them, and another server's sites
    // follow the user's.
    void announcedSitesKeepTheirPlace()
    {
        Installation inst;
        auto s = inst.start();
        const auto site = [](const QString &name) {
            FleetSiteDTO d;
            d.name = name;
            d.healthURL = QStringLiteral("http://127.0.0.1:1/") + name;
            return d;
        };
        // Reads the session's list on each call and captures s by reference, so it still works
        // after the restart below replaces the session.
        const auto names = [&] {
            QStringList out;
            for (const auto &p : s->fleetProjects())
                out << p.name;
            return out;
        };
        s->syncFleetSites(0, {site("shop"), site("blog")});
        FleetProject mine;
        mine.name = QStringLiteral("mine");
        mine.healthURL = QStringLiteral("http://127.0.0.1:1/mine");
        s->addFleetProject(mine);
        QCOMPARE(names(), (QStringList{"shop", "blog", "mine"}));

        Defaults::clearWriteLog();
        s->syncFleetSites(0, {site("shop"), site("blog")});
        QCOMPARE(names(), (QStringList{"shop", "blog", "mine"}));
        QVERIFY(Defaults::writeLog().isEmpty());

        // A restart reads the list back; the first resynchronisation keeps it.
        s.reset();
        s = inst.start();
        QCOMPARE(names(), (QStringList{"shop", "blog", "mine"}));
        s->syncFleetSites(0, {site("shop"), site("blog")});
        QCOMPARE(names(), (QStringList{"shop", "blog", "mine"}));

        // The server's sites follow its new order and "docs" joins the end of its group, ahead of
        // "mine", which keeps its place below them.
        s->syncFleetSites(0, {site("blog"), site("shop"), site("docs")});
        QCOMPARE(names(), (QStringList{"blog", "shop", "docs", "mine"}));
        // Server 2 has no group yet, so "ops" goes to the end, after "mine". The next sync of
        // server 0 drops "shop", which is no longer announced, and must leave "mine" and "ops"
        // alone.
        s->syncFleetSites(2, {site("ops")});
        s->syncFleetSites(0, {site("blog"), site("docs")});
        QCOMPARE(names(), (QStringList{"blog", "docs", "mine", "ops"}));
    }
};

QTEST_GUILESS_MAIN(TstSignInUpkeep)
#include "tst_signin_upkeep.moc"
