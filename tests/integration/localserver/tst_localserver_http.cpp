// The local server's HTTP side over loopback: the demo account, bad input, scripted
// faults, device-key login, TLS on the same port, and the data file.
#include "LocalServer.h"
#include "LsClient.h"
#include "agent/HostCommands.h"
#include "core/Service.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace ls;

// Runs LocalServer in process and talks to it over real loopback sockets, through the Http and Ws
// helpers where well-formed requests will do and through raw sockets where the exact bytes matter.
// There is no shared fixture: tests build their own server, set limits in its options before
// construction, and start it before asking for its port or address. Tables written before a server
// exists hold placeholders for tokens and ports, which the test fills in. Besides the answers,
// tests read the server's request log, mostly through this predicate search, to see what happened
// on connections that got no answer.
template<class P>
static bool hasLog(const LocalServer &s, P pred)
{
    // Kept in a local so that begin() and end() belong to the same container.
    const auto log = s.requestLog();
    return std::any_of(log.begin(), log.end(), pred);
}

// QtTest calls the private slots only; the static helpers above them are not run as tests.
class TestLocalServerHttp : public QObject {
    Q_OBJECT

    static LocalServer::Options demoOptions()
    {
        LocalServer::Options o;
        o.demo = true;
        // At 0 simulated waits do not slow the tests; a test that must look before bob's scripted
        // answer sets 1 instead.
        o.timeScale = 0;
        return o;
    }
    // The same relative path can be asked for in plain or over TLS; the flag only selects which
    // base address it is resolved against.
    static QUrl url(const LocalServer &s, const QString &path, bool tls = false)
    {
        return s.baseUrl(tls).resolved(QUrl(path));
    }
    // Signs in without a token and returns the new one. A refused login has no "token" key and
    // gives an empty string, so the caller's next request fails with 401.
    static QString login(LocalServer &s, const QString &name)
    {
        Http h;
        return h.call("POST", url(s, "api/login"), json({{"username", name}})).json().value("token").toString();
    }

    // The host status as served, its account e-mails in order.
    static QStringList accountEmails(const QJsonObject &host)
    {
        QStringList out;
        // Order is kept on purpose: the account the host is signed in with comes before the stored
        // one.
        for (const QJsonValue &a : host.value("accounts").toArray())
            out << a.toObject().value("email").toString();
        return out;
    }

private slots:
    // The demos tell one story: the Mac holds the work account the demo names,
    // the host reports the sign-in it was last given, the seeded deploy has an
    // address the preview opens, and the extra demo's host is a Linux box.
    void demoTellsOneStory()
    {
        LocalServer s(demoOptions());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http ann;
        // Signs in over HTTP as a client would, not through the server's own tokenFor().
        ann.token = login(s, "ann");
        QJsonObject host = ann.call("GET", url(s, "api/claude/host")).json();
        QCOMPARE(host.value("usage").toObject().value("email").toString(), QString("ann@example.com"));
        QCOMPARE(accountEmails(host), (QStringList{"ann@example.com", "work@example.com"}));
        // Index 1 is the work account, the second in the list just compared.
        QCOMPARE(host.value("accounts").toArray().at(1).toObject().value("usage").toObject().value("sevenDay")
                     .toObject().value("utilization").toDouble(), 22.0);
        // The pointer belongs to the running server; changing the object through it changes what
        // the next request reports, with no restart.
        auto *commands = s.service().module<localserver::HostCommands>();
        QVERIFY(commands->home().startsWith("/Users/ann"));

        // The host signed in as another account reports it, here and in the bootstrap.
        commands->signIn = {true, QStringLiteral("carol@example.com"), QStringLiteral("pro"), QString()};
        // The status is asked for again because the sign-in is read at the time of the request.
        host = ann.call("GET", url(s, "api/claude/host")).json();
        QCOMPARE(host.value("usage").toObject().value("email").toString(), QString("carol@example.com"));
        // Only the first entry follows the sign-in; the work account stays where it was.
        QCOMPARE(accountEmails(host), (QStringList{"carol@example.com", "work@example.com"}));
        const QJsonObject boot = ann.call("GET", url(s, "api/bootstrap")).json();
        // The bootstrap embeds the same host status, and both ways must agree.
        QCOMPARE(accountEmails(boot.value("claudeHost").toObject()), accountEmails(host));
        // Signed out, the host drops "usage" altogether and the list shrinks to the work account.
        commands->signIn = {};
        host = ann.call("GET", url(s, "api/claude/host")).json();
        QVERIFY(!host.contains("usage"));
        QCOMPARE(accountEmails(host), QStringList{"work@example.com"});

        // The webshop session's deploy names this server's demo page in full.
        bool deploy = false;
        // Looks for the deploy message by its text, since its id is of no interest here.
        for (const QJsonValue &m : ann.call("GET", url(s, "api/chats/10006/messages")).json().value("messages").toArray())
            if (m.toObject().value("text").toString().contains("[DEPLOY]")) {
                deploy = true;
                // The address holds this server's port, which is known only after start(), so the
                // seeded text must have been fitted to the running server.
                QVERIFY2(m.toObject().value("text").toString().contains(url(s, "demo-site/").toString()),
                         qPrintable(m.toObject().value("text").toString()));
            }
        // Without this flag the loop would pass when no message matched at all.
        QVERIFY(deploy);
        QCOMPARE(ann.call("GET", url(s, "demo-site/")).status, 200);

        // The second server's demo: a Linux home, signed in as the lab's account.
        LocalServer::Options o = demoOptions();
        // A second demo with other content, beside the first server, which is still running.
        o.demoProfile = QStringLiteral("extra");
        o.macHost = false;
        // Ids from 20001 keep this server's conversations apart from the first one's, which start
        // at 10001.
        o.firstChatId = 20001;
        LocalServer extra(o);
        QCOMPARE(extra.start("127.0.0.1"), QString());
        Http annX;
        annX.token = login(extra, "ann");
        const QJsonObject lab = annX.call("GET", url(extra, "api/claude/host")).json();
        QCOMPARE(lab.value("usage").toObject().value("email").toString(), QString("lab@example.com"));
        QCOMPARE(lab.value("platform").toString(), QString("linux"));
        auto *labHost = extra.service().module<localserver::HostCommands>();
        QCOMPARE(labHost->home(), QString("/home/ann"));
        // No path of the Mac demo may be left in the file tree; a failure prints the offending
        // key.
        for (auto it = labHost->tree.cbegin(); it != labHost->tree.cend(); ++it)
            QVERIFY2(!it.key().startsWith("/Users"), qPrintable(it.key()));
        // Also proves that the tree is not empty, in which case the loop above would have checked
        // nothing.
        QVERIFY(labHost->tree.contains("/home/ann/projects/infra/CLAUDE.md"));
    }

    // Walks the path of a client's first minutes: sign in, bootstrap, page through history, send a
    // text, and see a newcomer arrive.
    void demoAccountServesTheContracts()
    {
        LocalServer::Options o = demoOptions();
        o.timeScale = 1; // bob answers direct messages, but not before this test looks
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http ann;
        // The whole reply is kept because both the token and the user are checked.
        const Reply login = ann.call("POST", url(s, "api/login"), R"({"username":"ann"})");
        QCOMPARE(login.status, 200);
        ann.token = login.json().value("token").toString();
        // A token is 64 lower-case hex digits.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(ann.token).hasMatch());
        QCOMPARE(login.json().value("user").toObject().value("id").toInteger(), 1);
        QCOMPARE(login.json().value("user").toObject().value("username").toString(), QString("ann"));

        const QJsonObject boot = ann.call("GET", url(s, "api/bootstrap")).json();
        QCOMPARE(boot.value("me").toObject().value("id").toInteger(), 1);
        QCOMPARE(boot.value("agentId").toInteger(), 5);
        QCOMPARE(boot.value("botIds").toArray(), (QJsonArray{6, 7}));
        QCOMPARE(boot.value("notifPrefs").toObject().keys().size(), 6);
        QVERIFY(boot.value("claudeHost").toObject().value("online").toBool());
        const QJsonArray chats = boot.value("chats").toArray();
        QCOMPARE(chats.size(), 7);
        // The seven conversations come in order of id without gaps, 10001 to 10007.
        for (int i = 0; i < 7; ++i) {
            const QJsonObject c = chats[i].toObject();
            QCOMPARE(c.value("id").toInteger(), 10001 + i);
            // These keys must be in each conversation, whatever its kind; the failing key's name
            // is printed.
            for (const char *key : {"kind", "members", "createdAt", "tovakAgent"})
                QVERIFY2(c.contains(key), key);
        }
        QCOMPARE(chats[0].toObject().value("kind").toString(), QString("direct"));
        // The first one is ann's conversation with herself: direct, but with a single member.
        QCOMPARE(chats[0].toObject().value("members").toArray().size(), 1);
        QCOMPARE(chats[1].toObject().value("unread").toInteger(), 2);

        // Paging: the newest 50 of 120 ascending, then 50 below, then the last 20.
        QList<qint64> seen;
        // 0 stands for "no limit yet" and makes the first request leave out the parameter.
        qint64 before = 0;
        // Three rounds: 120 messages give 50, 50 and 20. Each round asks for ids below the oldest
        // one of the page before.
        for (int expected : {50, 50, 20}) {
            const QString q = before ? QString("api/chats/10003/messages?limit=50&before=%1").arg(before)
                                     : QString("api/chats/10003/messages?limit=50");
            const QJsonArray page = ann.call("GET", url(s, q)).json().value("messages").toArray();
            QCOMPARE(page.size(), expected);
            // Ids must rise strictly, so a repeated message would fail too.
            for (int i = 1; i < page.size(); ++i)
                QVERIFY(page[i - 1].toObject().value("id").toInteger() < page[i].toObject().value("id").toInteger());
            // "before" excludes the id itself; otherwise the pages would overlap by one message.
            if (before)
                QVERIFY(page.last().toObject().value("id").toInteger() < before);
            // Pages are ascending, so the first entry is the oldest and marks where the next page
            // ends.
            before = page.first().toObject().value("id").toInteger();
        }

        // A text with characters that need care arrives exactly and is bob's lastMessage.
        const QString text = QString::fromUtf8("hello + & = # % ü");
        // The characters chosen have a meaning in URLs, forms or UTF-8, so a wrong decoding on the
        // way would show.
        const Reply sent = ann.call("POST", url(s, "api/chats/10002/messages"), json({{"text", text}}));
        QCOMPARE(sent.json().value("text").toString(), text);
        Http bob;
        // Needs "this->", as the local reply named login hides the helper function.
        bob.token = this->login(s, "bob");
        const QJsonArray bobChats = bob.call("GET", url(s, "api/bootstrap")).json().value("chats").toArray();
        QJsonObject dm;
        for (const QJsonValue &c : bobChats)
            if (c.toObject().value("id").toInteger() == 10002)
                dm = c.toObject();
        // Holds because the time scale of 1 keeps bob's scripted answer from coming first and
        // replacing this text as the last message.
        QCOMPARE(dm.value("lastMessage").toObject().value("text").toString(), text);

        // A new name signs up and every socket hears of it.
        Ws bobWs;
        // The socket must be open before the sign-up, as the event goes to those connected at that
        // moment.
        QVERIFY(bobWs.open(s.wsUrl(bob.token)));
        const Reply zoe = Http().call("POST", url(s, "api/login"), R"({"username":"zoe"})");
        // The demo holds users 1 to 7, the last two being the bots, so the next account is 8.
        QCOMPARE(zoe.json().value("user").toObject().value("id").toInteger(), 8);
        QVERIFY(bobWs.waitFor("userJoined"));
        QCOMPARE(bobWs.ofType("userJoined").first().value("user").toObject().value("username").toString(), QString("zoe"));
    }

    // Two servers are used, one that signs up new names and one that does not, so that the same
    // request can be seen to end both ways.
    void signInRules()
    {
        LocalServer::Options o = demoOptions();
        LocalServer s(o);
        QCOMPARE(s.start("localhost"), QString());
        Http h;
        // Names are matched without regard to case: "ANN" reaches user 1 and does not create a
        // second account.
        QCOMPARE(h.call("POST", url(s, "api/login"), R"({"username":"ANN"})").json()["user"].toObject()["id"].toInteger(), 1);
        // A free name would simply be signed up on this server, so 403 shows that this one is
        // taken and closed to sign-in.
        QCOMPARE(h.call("POST", url(s, "api/login"), R"({"username":"webshop"})").status, 403);
        QCOMPARE(h.call("POST", url(s, "api/login"), R"({"username":""})").status, 401);
        // 65 characters are too many for a name.
        QCOMPARE(h.call("POST", url(s, "api/login"), json({{"username", QString(65, 'x')}})).status, 400);
        // The helper writes the line break as a JSON escape, so the body is valid and it is the
        // name that gets refused.
        QCOMPARE(h.call("POST", url(s, "api/login"), json({{"username", "a\nb"}})).status, 400);
        // Guest login with the Team invite joins the group; a member's name is refused.
        const Reply guest = h.call("POST", url(s, "api/login/guest"), R"({"name":"gus","code":"TEAM2024"})");
        QCOMPARE(guest.status, 200);
        QCOMPARE(guest.json().value("chatId").toInteger(), 10003);
        QVERIFY(guest.json().value("user").toObject().value("isGuest").toBool());
        // The same guest may come back under the same name, whereas the name of a full member is a
        // conflict.
        QCOMPARE(h.call("POST", url(s, "api/login/guest"), R"({"name":"gus","code":"TEAM2024"})").status, 200);
        QCOMPARE(h.call("POST", url(s, "api/login/guest"), R"({"name":"bob","code":"TEAM2024"})").status, 409);
        const Reply bad = h.call("POST", url(s, "api/login/guest"), R"({"name":"x","code":"nope"})");
        QCOMPARE(bad.status, 404);
        QCOMPARE(bad.errorText(), QString("Invalid invite code"));

        LocalServer::Options closed = demoOptions();
        // With sign-up off, a name that would create an account elsewhere is just unknown.
        closed.signup = false;
        LocalServer s2(closed);
        QCOMPARE(s2.start("127.0.0.1"), QString());
        const Reply r = h.call("POST", url(s2, "api/login"), R"({"username":"zoe"})");
        QCOMPARE(r.status, 401);
        QCOMPARE(r.errorText(), QString("unknown user"));
    }

    // Lists addresses of both kinds; the wildcard addresses are refused since they would also
    // listen on the network.
    void loopbackOnly_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("any v4") << "0.0.0.0" << false;
        QTest::newRow("lan") << "192.168.1.5" << false;
        QTest::newRow("any v6") << "[::]" << false;
        QTest::newRow("name") << "example.com" << false;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.3.4.5") << "127.3.4.5" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("v6 loopback") << "[::1]" << true;
    }
    // Checks that the address is judged before anything listens: a refused one must give the exact
    // message, with the port as it was asked for.
    void loopbackOnly()
    {
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        LocalServer s;
        // Port 0 lets the system choose a free one, so an allowed address cannot fail because of a
        // port in use.
        const QString err = s.start(host, 0);
        if (allowed) {
            // A machine may lack IPv6; an error there says nothing about the rule, so the row is
            // skipped instead of failed.
            if (host == "[::1]" && !err.isEmpty())
                QSKIP("no IPv6 loopback here");
            QCOMPARE(err, QString());
        } else {
            QCOMPARE(err, QString("refusing to listen on %1:0: only loopback addresses (127.0.0.0/8, ::1, localhost) "
                                  "are allowed")
                              .arg(host));
        }
    }

    // Each of the three counters starts at its own option, and the first object made gets exactly
    // that number. This lets several servers run side by side without sharing ids.
    void idRangesPerInstance()
    {
        // No demo here: seeded users and conversations would have used up the first ids.
        LocalServer::Options o;
        o.firstUserId = 501;
        o.firstChatId = 70001;
        o.firstMessageId = 9000001;
        LocalServer s(o);
        const qint64 u = s.addUser("solo");
        QCOMPARE(u, 501);
        // The same user on both sides makes a conversation with oneself.
        const qint64 c = s.createDirect(u, u);
        QCOMPARE(c, 70001);
        QCOMPARE(s.postMessage(c, u, "first").value("id").toInteger(), 9000001);
    }

    void busyPortIsReported()
    {
        // The first server takes any free port, and the second is then sent to that very port.
        LocalServer a, b;
        QCOMPARE(a.start("127.0.0.1"), QString());
        QCOMPARE(b.start("127.0.0.1", a.port()), QString("127.0.0.1:%1 is already in use").arg(a.port()));
    }

    void badInputIsAnsweredAndHarmless_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The rows are built before any server runs, so TOKEN is a placeholder that the test
        // replaces with a real token.
        const QByteArray tok = "Authorization: Bearer TOKEN\r\n";
        // Counts the length from the body, so rows made with it fail for their content and not for
        // their framing. Placeholders sit in the header, so replacing them leaves that length
        // right.
        auto post = [&](const QByteArray &path, const QByteArray &body) {
            return "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + tok
                   + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        auto get = [&](const QByteArray &path, const QByteArray &method = "GET") {
            return method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + tok + "\r\n";
        };
        QTest::newRow("request line") << QByteArray("GARBAGE\r\n\r\n") << 400 << "bad request";
        QTest::newRow("header line") << QByteArray("GET / HTTP/1.1\r\nno colon here\r\n\r\n") << 400 << "bad request";
        // 5000 bytes in one header pass the limit of 4096 that the test sets.
        QTest::newRow("header block") << "GET /api/bootstrap HTTP/1.1\r\nX-Big: " + QByteArray(5000, 'a') + "\r\n\r\n"
                                      << 431 << "request header too large";
        // Only the header is sent: the declared 200000 exceeds the limit of 100000, so the answer
        // must come without waiting for a body.
        QTest::newRow("declared body") << QByteArray("POST /api/chats/10002/messages HTTP/1.1\r\nContent-Length: 200000\r\n\r\n")
                                       << 413 << "request body too large";
        // Chunk sizes are hexadecimal: 30D40 is 200000, refused on the announced size before the
        // chunk's data arrives.
        QTest::newRow("chunked body") << QByteArray("POST /api/chats/10002/messages HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                    "30D40\r\n")
                                      << 413 << "request body too large";
        QTest::newRow("encoding") << QByteArray("POST /api/login HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n") << 501
                                  << "unsupported transfer encoding";
        // A length and chunked coding together leave open where the body ends, so the request is
        // refused even though the chunks are well formed.
        QTest::newRow("length and chunked") << QByteArray("POST /api/chats/10002/read HTTP/1.1\r\nContent-Length: 5\r\n"
                                                          "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                            << 400 << "bad request";
        QTest::newRow("unknown path") << get("/api/nothing") << 404 << "not found";
        // The path exists but not for this method; the test then also looks for the Allow header.
        QTest::newRow("method") << get("/api/bootstrap", "PUT") << 405 << "method not allowed";
        QTest::newRow("no token") << QByteArray("GET /api/bootstrap HTTP/1.1\r\nConnection: close\r\n\r\n") << 401
                                  << "missing or invalid token";
        // A trailing "*" means that only the beginning is compared, because the JSON parser's own
        // words follow.
        QTest::newRow("not an object") << post("/api/chats/10002/messages", "[1]") << 400 << "body is not a JSON object: *";
        QTest::newRow("not JSON") << post("/api/chats/10002/messages", "{text") << 400 << "body is not a JSON object: *";
        QTest::newRow("missing key") << post("/api/chats/10002/messages", "{}") << 400 << "missing \"text\"";
        QTest::newRow("wrong type") << post("/api/chats/10002/messages", R"({"text":5})") << 400
                                    << "\"text\" must be a string";
        // JSON has one number type, so a fraction has to be caught when the id is read.
        QTest::newRow("fraction") << post("/api/chats/10002/read", R"({"messageId":42.5})") << 400
                                  << "\"messageId\" must be an integer";
        QTest::newRow("limit") << get("/api/chats/10003/messages?limit=0") << 400 << "limit must be 1 to 200";
        QTest::newRow("id text") << get("/api/chats/abc/messages") << 404 << "not found";
        // 1099511627776 is 2 to the power of 40. The answer is "not found", as for "abc", and not
        // "no such conversation" as for 99999, so such a number is turned away before the lookup.
        QTest::newRow("id range") << get("/api/chats/1099511627776/messages") << 404 << "not found";
        QTest::newRow("unknown chat") << get("/api/chats/99999/messages") << 404 << "no such conversation";
        // Uses cleo's token through a second placeholder, since she is not in this group.
        QTest::newRow("not a member") << get("/api/chats/10004/messages").replace("TOKEN", "CLEO") << 403
                                      << "not a member of this conversation";
        // 2000 characters pass the message limit of 1000 but stay well under the body limit of
        // 100000, so it is the text that is refused.
        QTest::newRow("too long") << post("/api/chats/10002/messages", json({{"text", QString(2000, 'x')}})) << 413
                                  << "message too long";
        // The request asks for a websocket but lacks the handshake's other headers, such as the
        // key.
        QTest::newRow("bad upgrade") << get("/ws?token=TOKEN").replace("Connection: close\r\n", "Upgrade: websocket\r\n")
                                     << 400 << "bad request";
        // Lengths that disagree, in either order or as a list: where the body ends is unknown.
        const QByteArray hi = R"({"text":"hi"})";
        // The body is 13 bytes long, and a second length is put beside the right one. Neither the
        // first nor the last value may simply win.
        QTest::newRow("lengths: short first") << post("/api/chats/10002/messages", hi).replace(
                                                     "Content-Length: 13", "Content-Length: 0\r\nContent-Length: 13")
                                              << 400 << "bad request";
        QTest::newRow("lengths: long first") << post("/api/chats/10002/messages", hi).replace(
                                                    "Content-Length: 13", "Content-Length: 99\r\nContent-Length: 13")
                                             << 400 << "bad request";
        QTest::newRow("lengths: list") << post("/api/chats/10002/messages", hi).replace("Content-Length: 13",
                                                                                          "Content-Length: 13, 0")
                                       << 400 << "bad request";
    }
    // Sends a row's bytes unchanged, compares status and error text, and then makes a normal
    // request to show that the server was not disturbed.
    void badInputIsAnsweredAndHarmless()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, error);
        LocalServer::Options o = demoOptions();
        // Small limits keep the requests short; the rows' sizes are chosen to fit these three
        // numbers.
        o.maxHeaderBytes = 4096;
        o.maxBodyBytes = 100000;
        o.maxMessageBytes = 1000;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        const QString token = s.tokenFor(1);
        // Works on the fetched copy; rows without a placeholder go out as they are.
        request.replace("TOKEN", token.toLatin1()).replace("CLEO", s.tokenFor(3).toLatin1());
        const QByteArray got = rawExchange(s.port(), request);
        QVERIFY2(got.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), got.left(80).constData());
        // The body starts after the blank line that ends the header, four bytes past its
        // beginning.
        const QJsonObject body = QJsonDocument::fromJson(got.mid(got.indexOf("\r\n\r\n") + 4)).object();
        const QString text = body.value("error").toString();
        if (error.endsWith('*'))
            QVERIFY2(text.startsWith(error.chopped(1)), qPrintable(text));
        else
            QCOMPARE(text, error);
        // HTTP requires a 405 to name the methods that are allowed.
        if (status == 405)
            QVERIFY(got.contains("Allow: GET"));
        // The server still answers normally.
        Http h;
        // A new client on a new connection, since the raw one has been used up.
        h.token = token;
        QCOMPARE(h.call("GET", url(s, "api/bootstrap")).status, 200);
    }

    // Equal lengths repeated are one length.
    void repeatedEqualLengths()
    {
        LocalServer s(demoOptions());
        QCOMPARE(s.start("127.0.0.1"), QString());
        // 16 bytes long, the number repeated in the header below.
        const QByteArray body = R"({"text":"twice"})";
        // The length is given three times: in two headers that differ in case, one of them a list.
        // Since all agree, the request must go through.
        const QByteArray got = rawExchange(s.port(), "POST /api/chats/10002/messages HTTP/1.1\r\nConnection: close\r\n"
                                                     "Authorization: Bearer " + s.tokenFor(1).toLatin1()
                                                         + "\r\nContent-Length: 16\r\ncontent-length: 16, 16\r\n\r\n" + body);
        QVERIFY2(got.startsWith("HTTP/1.1 200 "), got.left(80).constData());
    }

    // The control routes answer programs on this machine only: no browser origin, a
    // loopback name, a JSON body. What they refuse changes nothing.
    void controlRoutesRefuseWebPages_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // This name hides the json() helper inside the function; here it is the finished body. The
        // rows send the same body, so only the headers decide.
        const QByteArray json = R"({"chatId":10002,"as":"ann","text":"from control"})";
        // PORT is replaced once the server's port is known.
        const QByteArray local = "Host: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n";
        QTest::newRow("json from a program") << local << json << 200;
        // Host names and media types are compared without regard to case, and a charset parameter
        // does no harm.
        QTest::newRow("localhost, charset") << QByteArray("Host: LocalHost:PORT\r\nContent-Type: Application/JSON; charset=utf-8\r\n")
                                            << json << 200;
        QTest::newRow("[::1]") << QByteArray("Host: [::1]:PORT\r\nContent-Type: application/json\r\n") << json << 200;
        // A missing Host is accepted, unlike a foreign one.
        QTest::newRow("no host (HTTP/1.0 tools)") << QByteArray("Content-Type: application/json\r\n") << json << 200;
        // Both the origin and the type are wrong; 403 and not 415 shows which check comes first.
        QTest::newRow("cross-site text/plain") << QByteArray("Host: 127.0.0.1:PORT\r\nContent-Type: text/plain\r\n"
                                                             "Origin: https://evil.example\r\n")
                                               << json << 403;
        // "null" is still an Origin header, and its presence is what counts.
        QTest::newRow("origin null") << (local + "Origin: null\r\n") << json << 403;
        // Even a page of this server's own address is refused: the routes are for programs.
        QTest::newRow("same-origin page") << (local + "Origin: http://127.0.0.1:PORT\r\n") << json << 403;
        QTest::newRow("rebound name") << QByteArray("Host: evil.example:PORT\r\nContent-Type: application/json\r\n")
                                      << json << 403;
        // The name only begins like a loopback address, so the whole name must be compared and not
        // a prefix.
        QTest::newRow("loopback-looking name") << QByteArray("Host: 127.0.0.1.evil.example\r\nContent-Type: application/json\r\n")
                                               << json << 403;
        QTest::newRow("text/plain") << QByteArray("Host: 127.0.0.1:PORT\r\nContent-Type: text/plain\r\n") << json << 415;
        // Here the Host carries no port and passes, so the row gets as far as the type check.
        QTest::newRow("form") << QByteArray("Host: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n")
                              << json << 415;
        QTest::newRow("no type") << QByteArray("Host: localhost\r\n") << json << 415;
        // The first Host is loopback; a proxy may have gone by the second.
        QTest::newRow("two hosts") << QByteArray("Host: 127.0.0.1:PORT\r\nHost: evil.example\r\nContent-Type: application/json\r\n")
                                   << json << 400;
        // Two Host headers are refused even if both are loopback names; the lower-case spelling
        // shows that they are counted without regard to case.
        QTest::newRow("two loopback hosts") << (local + "host: localhost\r\n") << json << 400;
    }
    // Checks the answer and also its effect: the message count of conversation 10002 may grow only
    // if the status is 200.
    void controlRoutesRefuseWebPages()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        LocalServer::Options o = demoOptions();
        // The control routes are switched on by this option.
        o.control = true;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        // Taken before the request, because the demo already holds messages there.
        const qsizetype before = s.messages(10002).size();
        headers.replace("PORT", QByteArray::number(s.port()));
        const QByteArray got = rawExchange(s.port(), "POST /__control/post HTTP/1.1\r\nConnection: close\r\n" + headers
                                                         + "Content-Length: " + QByteArray::number(body.size())
                                                         + "\r\n\r\n" + body);
        QVERIFY2(got.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), got.left(120).constData());
        // (A post may draw a reply at once: the count only grows or stays.)
        QCOMPARE(s.messages(10002).size() > before, status == 200);
    }

    // The signed manifest names the archive at the address the server listens on,
    // whatever Host the request claims.
    void manifestAddressFromTheListener()
    {
        LocalServer s(demoOptions());
        QCOMPARE(s.start("127.0.0.1"), QString());
        // The feed is set after start(); its build number 7 turns up in the archive's file name
        // below.
        LocalServer::UpdateFeed feed;
        feed.build = 7;
        feed.version = QStringLiteral("7.0");
        s.setUpdateFeed(feed);
        const QByteArray got =
            rawExchange(s.port(), "GET /mac.json HTTP/1.1\r\nHost: updates.evil.example\r\nConnection: close\r\n\r\n");
        QVERIFY2(got.startsWith("HTTP/1.1 200 "), got.left(80).constData());
        const QJsonObject manifest = QJsonDocument::fromJson(got.mid(got.indexOf("\r\n\r\n") + 4)).object();
        // The Host sent above is a foreign name, so an address built from it would not match.
        QCOMPARE(manifest.value("url").toString(),
                 QStringLiteral("https://127.0.0.1:%1/updates/Velloran-7.zip").arg(s.port()));
    }

    // The reader takes requests byte by byte, pipelined on one connection, and chunked.
    void httpReaderKeepsConnectionsAlive()
    {
        LocalServer s(demoOptions());
        QCOMPARE(s.start("127.0.0.1"), QString());
        const QByteArray token = s.tokenFor(1).toLatin1();
        // Sizes are hexadecimal: the first chunk has 4 bytes and the second 11, that is 17. The
        // cut falls inside a JSON key, so the body makes sense only once the chunks are joined.
        const QByteArray chunked = "POST /api/chats/10002/read HTTP/1.1\r\nAuthorization: Bearer " + token
                                   + "\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"me\r\n"
                                     "11\r\nssageId\":1000002}\r\n0\r\n\r\n";
        const QByteArray get = "GET /api/builds HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        QTcpSocket sock;
        sock.connectToHost(QHostAddress::LocalHost, s.port());
        QVERIFY(sock.waitForConnected(3000));
        // Sends one byte at a time and lets the event loop run in between, so the server meets the
        // request in pieces and must keep what it has so far.
        for (char c : get) {
            sock.write(&c, 1);
            sock.flush();
            QCoreApplication::processEvents();
        }
        // Two requests in a single write: the reader must stop exactly at the end of the first and
        // keep the rest for the second.
        sock.write(chunked + get);
        QByteArray got;
        // Collects until three answers are there: the slow GET, the chunked POST and the GET
        // behind it. Answers may arrive split, so the count is made over all bytes so far.
        QVERIFY(QTest::qWaitFor([&] {
            got += sock.readAll();
            return got.count("HTTP/1.1 200 OK") == 3;
        }, 5000));
        QVERIFY(got.contains(R"({"ok":true})"));
        // None of the requests asked for a close, so the connection must still be open.
        QCOMPARE(sock.state(), QAbstractSocket::ConnectedState);
    }

    // Two connections fill the server, each stuck in a different state, and a third is turned
    // away. The log is needed to tell the two time-outs apart, as both look like a plain close to
    // the client.
    void connectionLimitsAndTimeouts()
    {
        LocalServer::Options o = demoOptions();
        o.maxConnections = 2;
        // Short limits keep the test quick; the third connection must come while the first two
        // still hold their places.
        o.headerTimeoutMs = 100;
        o.idleTimeoutMs = 100;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        QTcpSocket slow, idle, third;
        slow.connectToHost(QHostAddress::LocalHost, s.port());
        idle.connectToHost(QHostAddress::LocalHost, s.port());
        QVERIFY(slow.waitForConnected(3000) && idle.waitForConnected(3000));
        // Stops in the middle of the request line, so the header never ends.
        slow.write("GET /api/bui");
        // A complete request: this connection is answered and then falls idle, which is another
        // time-out.
        idle.write("GET /api/builds HTTP/1.1\r\n\r\n");
        third.connectToHost(QHostAddress::LocalHost, s.port());
        QTRY_VERIFY(hasLog(s, [](const auto &e) { return e.event == "rejected" && e.note == "too many connections"; }));
        // An unfinished header and an idle keep-alive connection are closed and logged.
        QTRY_COMPARE(slow.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(hasLog(s, [](const auto &e) { return e.note == "header time-out"; }));
        QVERIFY(hasLog(s, [](const auto &e) { return e.note == "keep-alive idle time-out"; }));
    }

    // Sets a fault, makes the matching request and sees normal service return. The faults are used
    // up in order, and the list near the end counts each one, so an added request or fault changes
    // that list.
    void scriptedFaults()
    {
        LocalServer s(demoOptions());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http ann;
        ann.token = s.tokenFor(1);

        // A scripted reply, once.
        s.addFault({.method = "GET", .path = "api/bootstrap", .status = 400, .body = R"({"error":"bad name","code":5})"});
        const Reply scripted = ann.call("GET", url(s, "api/bootstrap"));
        QCOMPARE(scripted.status, 400);
        // The body comes back byte for byte as scripted, not rebuilt from parsed JSON.
        QCOMPARE(scripted.body, QByteArray(R"({"error":"bad name","code":5})"));
        QCOMPARE(ann.call("GET", url(s, "api/bootstrap")).status, 200);

        // A 500 before the handler stores nothing and sends nothing.
        QSignalSpy stored(&s, &LocalServer::messageStored);
        // Counted beforehand so that the failed post can be shown to have left nothing behind.
        const int before = s.messages(10002).size();
        // The "*" stands for the conversation id.
        s.addFault({.method = "POST", .path = "api/chats/*/messages", .status = 500, .body = R"({"error":"boom"})"});
        const Reply boom = ann.call("POST", url(s, "api/chats/10002/messages"), R"({"text":"lost"})");
        QCOMPARE(boom.status, 500);
        QCOMPARE(boom.errorText(), QString("boom"));
        QCOMPARE(s.messages(10002).size(), before);
        QCOMPARE(stored.count(), 0);

        // "times" applies that often.
        s.addFault({.method = "GET", .path = "api/builds", .times = 3, .status = 503, .body = "{}"});
        // All three uses must fail alike; the next request is served normally.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ann.call("GET", url(s, "api/builds")).status, 503);
        QCOMPARE(ann.call("GET", url(s, "api/builds")).status, 200);

        // "after": the handler and its event first, the reply later.
        s.addFault({.method = "POST", .path = "api/chats/*/messages", .delayMs = 400, .after = true});
        // A request of its own is needed here, because the test has to look at the reply while it
        // is still pending.
        QNetworkAccessManager nam;
        QNetworkRequest req(url(s, "api/chats/10002/messages"));
        req.setRawHeader("Authorization", "Bearer " + ann.token.toLatin1());
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *late = nam.post(req, QByteArray(R"({"text":"late"})"));
        // The signal comes from storing the message, which happens before the 400 ms delay of the
        // reply; the reply must therefore still be open on the next line.
        QVERIFY(stored.wait(5000));
        QVERIFY(!late->isFinished());
        QTRY_VERIFY(late->isFinished());
        QCOMPARE(late->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        delete late;

        // drop: no answer at all; truncate: half a body; hang: others are still served.
        s.addFault({.method = "GET", .path = "api/builds", .drop = true});
        // (a raw socket: QNetworkAccessManager silently resends a request whose connection closed)
        QCOMPARE(rawExchange(s.port(), "GET /api/builds HTTP/1.1\r\nHost: x\r\n\r\n"), QByteArray());
        s.addFault({.method = "GET", .path = "api/bootstrap", .truncate = true});
        // A new client brings no connection left over from earlier requests.
        Http fresh;
        fresh.token = ann.token;
        // The answer ends before its announced length, which the network layer reports as an
        // error.
        QVERIFY(fresh.call("GET", url(s, "api/bootstrap")).error != QNetworkReply::NoError);
        s.addFault({.method = "GET", .path = "api/builds", .hang = true});
        QNetworkReply *hung = nam.get(QNetworkRequest(url(s, "api/builds")));
        // The hanging request is known to have reached the server only once its fault is logged.
        QTRY_VERIFY(hasLog(s, [](const auto &e) { return e.fault == "hang"; }));
        QCOMPARE(ann.call("GET", url(s, "api/bootstrap")).status, 200);
        QVERIFY(!hung->isFinished());
        // The reply would never finish by itself, so it is ended before it is deleted.
        hung->abort();
        delete hung;

        // Each faulted request is in the log with its fault; control routes are never faulted.
        QStringList faults;
        for (const auto &e : s.requestLog())
            if (!e.fault.isEmpty())
                faults << e.fault;
        // In order of arrival. The three 503 entries come from one fault used three times, and
        // "drop" appears once because the raw socket does not resend.
        QCOMPARE(faults, (QStringList{"reply 400", "reply 500", "reply 503", "reply 503", "reply 503",
                                      "delay 400 ms after", "drop", "truncate", "hang"}));

        // A refused port stays refused while it is held: no server can take it.
        const LocalServer::RefusedPort closed;
        QVERIFY(closed.port() != 0);
        LocalServer taker;
        // Calls listen() directly and expects false: the port is held, though nobody answers on
        // it.
        QVERIFY(!taker.listen(QHostAddress::LocalHost, closed.port()));
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, closed.port());
        QVERIFY(!refused.waitForConnected(3000));
        // The error must be a refusal and not a time-out, since clients treat the two differently.
        QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
    }

    // Registers a key as ann, then signs in with it from a client that has no token. Each login
    // needs a challenge of its own, so the steps keep asking for a new nonce.
    void deviceKeyLogin()
    {
        LocalServer s(demoOptions());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http ann, anon;
        ann.token = s.tokenFor(1);
        DeviceKey key;
        const QString pub = key.pubkey();
        // 88 characters of base64 hold the 65 bytes of an uncompressed P-256 point.
        QCOMPARE(pub.size(), 88);
        const Reply reg = ann.call("POST", url(s, "api/key/register"), json({{"pubkey", pub}, {"label", "Mac"}}));
        QCOMPARE(reg.status, 200);
        QVERIFY(reg.json().contains("token") && reg.json().contains("fingerprint"));

        // Opens a challenge for the key and returns its nonce; nobody needs to be signed in for
        // that.
        auto challenge = [&] {
            return anon.call("POST", url(s, "api/key/challenge"), json({{"pubkey", pub}})).json().value("nonce").toString();
        };
        const QString nonce = challenge();
        QVERIFY(!nonce.isEmpty());
        // The signature covers the nonce's text as UTF-8 bytes.
        const QByteArray body = json({{"pubkey", pub}, {"signature", key.sign(nonce.toUtf8())}});
        const Reply ok = anon.call("POST", url(s, "api/key/login"), body);
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.json().value("user").toObject().value("id").toInteger(), 1);
        // The very same body again: the first login used up the challenge, so a valid signature no
        // longer helps.
        const Reply again = anon.call("POST", url(s, "api/key/login"), body);
        QCOMPARE(again.status, 401);
        QCOMPARE(again.errorText(), QString("no open challenge for this key"));

        // Opened so that the next login fails for its signature and not for want of a challenge;
        // the nonce itself is not needed.
        challenge();
        const Reply bad = anon.call("POST", url(s, "api/key/login"),
                                    json({{"pubkey", pub}, {"signature", key.sign("other text")}}));
        QCOMPARE(bad.errorText(), QString("bad signature"));

        DeviceKey stranger;
        QCOMPARE(anon.call("POST", url(s, "api/key/challenge"), json({{"pubkey", stranger.pubkey()}})).errorText(),
                 QString("unknown key"));
        // Drops the last of the 65 bytes. The result is still valid base64 and still 88 characters
        // long, so only the decoded size gives it away.
        const QString short64 = QString::fromLatin1(QByteArray::fromBase64(pub.toLatin1()).left(64).toBase64());
        const Reply malformed = ann.call("POST", url(s, "api/key/register"), json({{"pubkey", short64}}));
        QCOMPARE(malformed.status, 400);
        QCOMPARE(malformed.errorText(), QString("pubkey must be a base64 P-256 point"));
        // Another account cannot take the key.
        Http bob;
        bob.token = s.tokenFor(2);
        // The key already belongs to ann, so bob gets a conflict and the key does not move to him.
        QCOMPARE(bob.call("POST", url(s, "api/key/register"), json({{"pubkey", pub}})).status, 409);

        // A nonce dies after 60 s on the server's clock.
        const QString stale = challenge();
        // 61 s pass on the server's clock at once, one more than a nonce lives.
        s.advanceClock(61000);
        QCOMPARE(anon.call("POST", url(s, "api/key/login"), json({{"pubkey", pub}, {"signature", key.sign(stale.toUtf8())}}))
                     .errorText(),
                 QString("no open challenge for this key"));
    }

    // Goes through three server keys in turn and meets each with a client that should accept it or
    // refuse it. The key is changed while the server runs, so later steps must use the newest
    // fingerprint.
    void tlsOnTheSamePort()
    {
        LocalServer::Options o = demoOptions();
        o.tls = true;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        const QString f = s.fingerprint();
        // 44 characters are the base64 of a 32-byte SHA-256 value.
        QCOMPARE(f.size(), 44);

        Http plain;
        // Plain HTTP reaches the same port, so the server tells the two protocols apart by what
        // the client sends.
        QCOMPARE(plain.call("GET", url(s, "api/server-identity")).json().value("fingerprint").toString(), f);
        Http pinned;
        pinned.pin = f;
        const Reply overTls = pinned.call("GET", url(s, "api/server-identity", true));
        QCOMPARE(overTls.status, 200);
        QCOMPARE(overTls.json().value("fingerprint").toString(), f);
        QCOMPARE(overTls.json().value("platform").toString(), QString("linux"));
        // The identity's pubkey hashes to the fingerprint.
        const QByteArray pubkey = QByteArray::fromBase64(overTls.json().value("pubkey").toString().toLatin1());
        // This ties the three values together: a client can work out the fingerprint from the key
        // itself.
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(pubkey, QCryptographicHash::Sha256).toBase64()), f);
        // Without a pin the self-signed certificate fails verification.
        QCOMPARE(Http().call("GET", url(s, "api/bootstrap", true)).status, 0);

        // Another key slot: another fingerprint, the one served.
        QCOMPARE(s.setTlsKey("rsa-a"), QString());
        const QString f2 = s.fingerprint();
        QVERIFY(f2 != f);
        Http pinned2;
        // The pin follows the new key; the old one is tried further down.
        pinned2.pin = f2;
        QCOMPARE(pinned2.call("GET", url(s, "api/server-identity", true)).json().value("fingerprint").toString(), f2);

        // A client pinned to the old key refuses; the log shows the failed handshake and no request.
        s.clearLogs();
        // The log is emptied first, so that the search for requests below sees nothing from
        // earlier steps.
        QSslSocket sock;
        // Acts like a client that knows the old key: certificate errors are ignored only if the
        // peer's key has that fingerprint, which it no longer has.
        connect(&sock, &QSslSocket::sslErrors, &sock, [&sock, f](const QList<QSslError> &) {
            if (fingerprintOf(sock.peerCertificate()) == f)
                sock.ignoreSslErrors();
        });
        // The handshake must fail, and the server must have logged no request for it.
        QVERIFY(!tlsHandshake(sock, s.port()));
        QTRY_VERIFY(hasLog(s, [](const auto &e) { return e.event == "tlsFailed"; }));
        for (const auto &e : s.requestLog())
            QVERIFY(e.event != "request");

        // wss works with the pin.
        Ws ws;
        // The websocket client checks the same pin as the HTTP one.
        ws.pin = f2;
        QVERIFY(ws.open(s.wsUrl(s.tokenFor(1), true)));
        QVERIFY(ws.waitFor("presenceSnapshot"));

        // Test CA: normal verification against the CA passes; the fingerprint is the slot's key.
        QCOMPARE(s.setTlsKey("p256-b", true), QString());
        // A plain network manager without any pin: here the certificate chain alone has to
        // convince it.
        QNetworkAccessManager nam;
        QNetworkRequest req(url(s, "api/server-identity", true));
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // The test CA is trusted for this one request only, through its own configuration.
        conf.addCaCertificate(s.testCaCertificate());
        req.setSslConfiguration(conf);
        QNetworkReply *r = nam.get(req);
        QTRY_VERIFY(r->isFinished());
        // No error means that normal verification passed, the host name included.
        QCOMPARE(r->error(), QNetworkReply::NoError);
        const QString f3 = QJsonDocument::fromJson(r->readAll()).object().value("fingerprint").toString();
        // The fingerprint in the answer must be that of the certificate really presented on this
        // connection.
        QCOMPARE(f3, fingerprintOf(r->sslConfiguration().peerCertificate()));
        QVERIFY(f3 != f && f3 != f2);
        delete r;
    }

    // Without TLS there is no key to pin, so the routes that would hand out a fingerprint answer
    // 404.
    void tlsOffInvitesNoPin()
    {
        LocalServer s(demoOptions());
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http h;
        h.token = s.tokenFor(1);
        for (const auto &[method, path] : {std::pair{"GET", "api/server-identity"}, std::pair{"POST", "api/pair/code"}}) {
            const Reply r = h.call(method, url(s, path));
            QCOMPARE(r.status, 404);
            QCOMPARE(r.errorText(), QString("TLS is off on this server"));
        }
        // Registering a key still works. toString() gives an empty string for a missing key too,
        // so this accepts both forms.
        QCOMPARE(h.call("POST", url(s, "api/key/register"), json({{"pubkey", DeviceKey().pubkey()}}))
                     .json().value("fingerprint").toString(),
                 QString(""));
        QSslSocket sock;
        // All certificate errors are ignored, so the handshake can fail only because the server
        // does not speak TLS.
        connect(&sock, &QSslSocket::sslErrors, &sock, [&sock](const QList<QSslError> &) { sock.ignoreSslErrors(); });
        QVERIFY(!tlsHandshake(sock, s.port()));
        QTRY_VERIFY(hasLog(s, [](const auto &e) { return e.event == "rejected"; }));
    }

    // ann asks for a code, and a client without a token trades it for access to her account.
    void pairingCode()
    {
        LocalServer::Options o = demoOptions();
        // Needed because the pairing route answers 404 without TLS.
        o.tls = true;
        LocalServer s(o);
        QCOMPARE(s.start("127.0.0.1"), QString());
        Http ann, other;
        ann.token = s.tokenFor(1);
        const QJsonObject code = ann.call("POST", url(s, "api/pair/code")).json();
        // Always six digits, leading zeros included, so the code is text and not a number.
        QVERIFY(QRegularExpression("^[0-9]{6}$").match(code.value("code").toString()).hasMatch());
        QCOMPARE(code.value("fingerprint").toString(), s.fingerprint());
        DeviceKey key;
        const QByteArray body = json({{"code", code.value("code")}, {"pubkey", key.pubkey()}, {"label", "Laptop"}});
        const Reply paired = other.call("POST", url(s, "api/pair"), body);
        // The new device is signed in as ann although it sent no token: the code decides whose
        // account it is.
        QCOMPARE(paired.json().value("user").toObject().value("id").toInteger(), 1);
        QCOMPARE(other.call("POST", url(s, "api/pair"), body).status, 404); // single use
    }

    // Three servers use the same file one after the other: the first writes it, the second must
    // find its state again, and the third meets a damaged copy.
    void dataFileKeepsStateAcrossRestarts()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("server.json");
        LocalServer::Options o = demoOptions();
        o.tls = true;
        o.dataFile = file;
        // Kept outside the blocks, as they must outlive the server they came from.
        QString token, fingerprint;
        qint64 messageId = 0;
        {
            // The block ends this server before the next one opens the same file.
            LocalServer s(o);
            QCOMPARE(s.start("127.0.0.1"), QString());
            token = s.tokenFor(1);
            fingerprint = s.fingerprint();
            messageId = s.postMessage(10002, 1, "kept").value("id").toInteger();
            QVERIFY(s.save());
        }
        // The file holds tokens and keys, so neither the group nor others may read it.
        QCOMPARE(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QCOMPARE(QJsonDocument::fromJson([&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }())
                     .object().value("version").toInt(),
                 1);
        {
            LocalServer s(o);
            QCOMPARE(s.start("127.0.0.1"), QString());
            // The TLS key survives the restart; otherwise a client's pin would break each time.
            QCOMPARE(s.fingerprint(), fingerprint);
            Http h;
            // The old token is used without a new sign-in, so sessions must be kept as well.
            h.token = token;
            // A limit of 1 gives the newest message, the one posted before the restart.
            const QJsonArray page = h.call("GET", url(s, "api/chats/10002/messages?limit=1")).json()["messages"].toArray();
            QCOMPARE(page.first().toObject().value("id").toInteger(), messageId);
        }
        // A truncated file is refused and left as it is.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The first 100 bytes are kept for the comparison at the end; cut there, the JSON is
        // incomplete.
        const QByteArray cut = f.readAll().left(100);
        f.resize(0);
        f.write(cut);
        f.close();
        {
            LocalServer broken(o);
            // Starting must fail with a message that names the file, not go on with empty data.
            QVERIFY(broken.start("127.0.0.1").startsWith("cannot read data file " + file + ": "));
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Read after the failed server is gone, so this also shows that its destruction wrote
        // nothing over the file.
        QCOMPARE(f.readAll(), cut);
    }
};

// Runs without a GUI application; the moc include below is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestLocalServerHttp)
#include "tst_localserver_http.moc"
