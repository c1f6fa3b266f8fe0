// Sign-in flows against the local chat server over loopback: the full
// resynchronisation, name, guest and invite sign-in, the join link, the device
// key upgrade with its pins, and logout.
#include "SignInTestKit.h"

#include "LocalServer.h"
#include "core/Service.h"
#include "state/ServerState.h"

#include "api/WsLink.h"
#include "models/BuildConfig.h"
#include "models/IDCodec.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace SignInTest;

namespace {

QString baseText(const LocalServer &s, bool tls = false)
{
    QString t = s.baseUrl(tls).toString();
    if (t.endsWith('/'))
        t.chop(1);
    return t;
}

// Picks the HTTP requests out of the server's log in the order they are logged. An empty path or
// method matches any, and paths are written without a leading slash. The result is a copy, so it
// does not grow with later requests; a test that waits for one calls this again.
QList<LocalServer::LogEntry> requests(const LocalServer &s, const QString &path = {}, const QByteArray &method = {})
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && (path.isEmpty() || e.path == path)
            && (method.isEmpty() || e.method == method))
            out.append(e);
    return out;
}

// A body that is not a JSON object gives an empty object, so a comparison with the expected fields
// fails instead of crashing.
QJsonObject bodyOf(const LocalServer::LogEntry &e)
{
    return QJsonDocument::fromJson(e.body).object();
}

// Starts a server on a port the system picks, so several can run side by side. Another loopback
// host gives a server a different host:port, the key under which pins are kept. start() returns
// its error as text and an empty text for success; qFatal ends the run because the QVERIFY macros
// cannot be used in a function that returns a value.
std::unique_ptr<LocalServer> server(bool tls = false, const QString &host = QStringLiteral("127.0.0.1"))
{
    LocalServer::Options o;
    o.tls = tls;
    o.timeScale = 0;
    auto s = std::make_unique<LocalServer>(o);
    const QString err = s->start(host, 0);
    if (!err.isEmpty())
        qFatal("local server: %s", qPrintable(err));
    return s;
}

// The least a chat needs to stand in the store's list. The tests use it to plant chats that the
// server may or may not know.
ChatSummary summary(qint64 id, qint64 createdAt)
{
    ChatSummary c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.createdAt = createdAt;
    return c;
}

// Uses the id as the creation time too, so sorting by either gives the same order. The tests pass
// -1 for a message that is still pending and has no id from the server.
Message msg(qint64 id, qint64 chatId)
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = 1;
    m.senderName = QStringLiteral("ann");
    m.text = QStringLiteral("m");
    m.createdAt = id;
    return m;
}

// Log lines of the app's category.
QStringList g_log;
// Qt takes a plain function here, which is why the lines go to a global list. While it is
// installed, messages of other categories are dropped. The category can be null, so that is
// checked first.
void logHandler(QtMsgType, const QMessageLogContext &ctx, const QString &text)
{
    if (ctx.category && QByteArray(ctx.category) == "velloran")
        g_log << text;
}

} // namespace

// Each test builds an Installation first, then its servers, then the store from start(). Locals
// are destroyed in reverse order, so that first Installation outlives the servers and the store
// that work with it. Requests are judged by the servers' logs, and most tests clear these between
// steps so that a count covers one step only.
class TstSignInFlows : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_log.clear();
        qInstallMessageHandler(logHandler);
    }
    // Undoes what is global to the process, also after a failed test. The mismatch hook matters
    // most: deviceKeyUpgrade installs one that refers to a local list, which is gone once that
    // test returns.
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        Config::resetServersForTesting();
        Pins::setMismatchHook({});
    }

    // Runs a resynchronisation twice over the same planted state. The first meets a failing
    // bootstrap and must leave everything as it was; the second succeeds and must replace the
    // primary server's chats while it keeps those of other servers.
    void resync()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        const qint64 bob = B->addUser(QStringLiteral("bob"));
        const qint64 cy = B->addUser(QStringLiteral("cy"));
        const qint64 open = B->createDirect(ann, bob);
        const qint64 other = B->createDirect(ann, cy);
        for (int i = 0; i < 50; ++i)
            B->postMessage(open, bob, QStringLiteral("m%1").arg(i));
        B->setBuild(open, QStringLiteral("building"));

        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        // The same id leads to chat 5 of server 2 in invitesAndJoinLink, so it belongs to an extra
        // server and the primary's list has no say over it. The next id has the size of the
        // primary's own but was never handed out by it, so it has to go.
        const qint64 extra = 2199023255557;
        const qint64 gone = other + 1000;
        s->setChats({summary(open, 3), summary(gone, 2), summary(extra, 1)});
        s->mutateMessages([&](auto &m) { m[extra] = {msg(IDCodec::encode(1, 2), extra)}; });
        s->setSelectedChatId(open);

        // A fault answers one matching request and is then used up, so the second resync() below
        // gets the real bootstrap without any clearing.
        B->addFault({.method = "GET", .path = "api/bootstrap", .status = 500, .body = R"({"error":"down"})"});
        QCoro::waitFor(s->resync());
        QCOMPARE(s->lastError(), std::optional<QString>(QStringLiteral("down")));
        QCOMPARE(s->chats().size(), 3);
        QVERIFY(requests(*B, "api/communities").isEmpty());
        QVERIFY(s->token());  // never signed out by a failed bootstrap

        B->clearLogs();
        QCoro::waitFor(s->resync());
        QCOMPARE(s->lastError(), std::nullopt);
        QList<qint64> got;
        for (const auto &c : s->chats())
            got << c.id;
        QVERIFY(got.contains(open) && got.contains(other) && got.contains(extra));
        QVERIFY(!got.contains(gone));
        QCOMPARE(s->messages().value(extra).size(), 1);  // extra history kept
        // The chat holds exactly 50 messages, one full page. A full page counts as "there may be
        // more", so hasMore is true although nothing older exists.
        QCOMPARE(s->messages().value(open).size(), 50);
        QCOMPARE(s->hasMore().value(open), true);
        QCOMPARE(s->builds().value(open).state, QStringLiteral("building"));
        QCOMPARE(s->claudeHostOnline(), false);
        QVERIFY(s->didBootstrap());
        QCOMPARE(s->me()->username, QStringLiteral("ann"));
        // Order: bootstrap, the open page of 50, then the group roles.
        const auto log = requests(*B);
        // Keeps the first position of each request, with -1 for none seen. In the check after the
        // loop, iBoot >= 0 is enough: as iBoot < iPage < iRoles must hold as well, the other two
        // cannot be -1.
        int iBoot = -1, iPage = -1, iRoles = -1;
        for (int i = 0; i < log.size(); ++i) {
            if (log[i].path == "api/bootstrap" && iBoot < 0)
                iBoot = i;
            if (log[i].path == QStringLiteral("api/chats/%1/messages").arg(open) && iPage < 0) {
                iPage = i;
                QVERIFY(log[i].target.contains("limit=50"));
            }
            if (log[i].path == "api/communities" && iRoles < 0)
                iRoles = i;
        }
        QVERIFY(iBoot >= 0 && iBoot < iPage && iPage < iRoles);
    }

    // A reply that does not decode changes nothing; foreign ids from the primary are skipped.
    void resyncBadAndForeignReplies()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        s->setChats({summary(77, 1)});
        // The chat lacks its tovakAgent field, so decoding fails although "me" comes first and is
        // complete. me() must still be empty afterwards: a reply is applied as a whole or not at
        // all.
        const QByteArray noAgent =
            R"({"me":{"id":1,"username":"ann"},"users":[],"chats":[{"id":10,"kind":"direct","members":[],"createdAt":5}]})";
        B->addFault({.method = "GET", .path = "api/bootstrap", .status = 200, .body = noAgent});
        QCoro::waitFor(s->resync());
        QVERIFY(s->lastError() && s->lastError()->contains("tovakAgent"));
        QCOMPARE(s->chats().size(), 1);
        QVERIFY(s->token());
        QVERIFY(!s->me());

        // Of each pair one id is ordinary and one lies above 2 x 2^40 (2199023255600 is 48 more),
        // in the range of extra servers. User 3 and chat 10 remain, and the planted chat 77 is
        // gone because this bootstrap succeeded.
        const QByteArray foreign =
            R"({"me":{"id":1,"username":"ann"},"users":[{"id":2199023255600,"username":"z"},{"id":3,"username":"c"}],)"
            R"("chats":[{"id":10,"kind":"direct","members":[],"createdAt":5,"tovakAgent":false},)"
            R"({"id":2199023255600,"kind":"direct","members":[],"createdAt":6,"tovakAgent":false}]})";
        B->addFault({.method = "GET", .path = "api/bootstrap", .status = 200, .body = foreign});
        QCoro::waitFor(s->resync());
        QCOMPARE(s->lastError(), std::nullopt);
        QCOMPARE(s->chats().size(), 1);
        QCOMPARE(s->chats()[0].id, 10);
        QCOMPARE(s->users().size(), 1);
        QCOMPARE(s->claudeHostOnline(), false);
        QCOMPARE(s->claudeHostName(), std::nullopt);
    }

    // A loaded history gains what is newer, with no hole, pending messages last.
    void resyncOpenPageClosesTheGap()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        const qint64 bob = B->addUser(QStringLiteral("bob"));
        const qint64 chat = B->createDirect(ann, bob);
        // With pages of 50, the 180 messages are read back as positions 130-179, 80-129, 30-79 and
        // 0-29. The history planted below ends at 99, so the newest page alone would leave a hole
        // from 100 to 129.
        for (int i = 0; i < 180; ++i)
            B->postMessage(chat, bob, QStringLiteral("m%1").arg(i));
        const QJsonArray all = B->messages(chat);
        QList<qint64> serverIds;
        for (const auto &v : all)
            serverIds << qint64(v.toObject().value("id").toDouble());

        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        QList<Message> loaded;
        for (int i = 0; i < 100; ++i)
            loaded << msg(serverIds[i], chat);
        loaded << msg(-1, chat);
        s->mutateMessages([&](auto &m) { m[chat] = loaded; });
        // Planted as true because a missing entry reads as false: the false expected at the end
        // must come from the resync, whose last page has 30 messages and is therefore not full.
        s->mutateHasMore([&](auto &h) { h[chat] = true; });
        s->setSelectedChatId(chat);
        QCoro::waitFor(s->resync());
        QList<qint64> ids;
        for (const auto &m : s->messages().value(chat))
            ids << m.id;
        QCOMPARE(ids, serverIds + QList<qint64>{-1});
        QCOMPARE(s->hasMore().value(chat), false);  // read back to the start
    }

    // Changes made while the link was down inside older pages the history holds: a
    // missed run of messages, an edit and a deletion are all read back by the resync;
    // past the page bound the history is the fetched part and pages load again.
    void resyncRereadsTheHeldRange()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        const qint64 bob = B->addUser(QStringLiteral("bob"));
        const qint64 chat = B->createDirect(ann, bob);
        for (int i = 0; i < 160; ++i)
            B->postMessage(chat, bob, QStringLiteral("m%1").arg(i));
        // Asks the server anew on each call, so a later call reflects edits of the list such as a
        // deletion. The snapshot taken from it below stays fixed and serves to name messages by
        // position.
        auto serverIds = [&] {
            QList<qint64> out;
            for (const auto &v : B->messages(chat))
                out << qint64(v.toObject().value("id").toDouble());
            return out;
        };
        const QList<qint64> all = serverIds();

        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        s->setSelectedChatId(chat);
        QCoro::waitFor(s->openConversation(chat));
        // Opening reads the newest 50 of the 160; three older pages bring 100, 150 and 160. The
        // last holds only 10, which sets hasMore to false and ends the loop.
        while (s->hasMore().value(chat))
            QCoro::waitFor(s->loadOlder(chat));
        QCOMPARE(s->messages().value(chat).size(), 160);

        // Missed live: five messages in the middle; then an edit and a deletion in the oldest page.
        s->mutateMessages([&](auto &m) {
            m[chat].removeIf([&](const Message &x) { return x.id >= all[100] && x.id <= all[104]; });
            m[chat].append(msg(-1, chat));
        });
        // A client of bob's own makes the changes, since he wrote the messages. The store under
        // test learns of them only by reading again.
        const Api bobApi(B->baseUrl(), B->tokenFor(bob));
        QCoro::waitFor(bobApi.edit(all[10], QStringLiteral("edited while away")));
        QCoro::waitFor(bobApi.deleteMessage(all[20]));

        QCoro::waitFor(s->resync());
        const auto held = s->messages().value(chat);
        QList<qint64> ids;
        for (const auto &m : held)
            ids << m.id;
        // The list is 159 ids and the pending message: the five missed ones are back in place and
        // the deleted one is gone. Position 10 still names the edited message below, because the
        // deletion at 20 lies behind it.
        QCOMPARE(ids, serverIds() + QList<qint64>{-1});
        QCOMPARE(held[10].text, QStringLiteral("edited while away"));
        QVERIFY(held[10].editedAt.has_value());
        QCOMPARE(s->hasMore().value(chat), false);

        // More held than the bound reads: the newest 21 pages stay, older ones load again.
        for (int i = 0; i < 1000; ++i)
            B->postMessage(chat, bob, QStringLiteral("n%1").arg(i));
        QList<Message> whole;
        for (const auto &v : B->messages(chat))
            whole << decode<Message>(v.toObject());
        s->mutateMessages([&](auto &m) { m[chat] = whole; });
        // This message is deleted on the server while the store still holds it as its newest. Like
        // the live one below, its id lies past the newest fetched id, yet it must go and the live
        // one must stay. Comparing ids with the fetched pages cannot tell the two apart; what
        // counts is whether a message came during the read.
        const qint64 newest = whole.last().id;
        QCoro::waitFor(bobApi.deleteMessage(newest));
        // A message that arrives while the pages are read stays after the fetched part.
        B->addFault({.method = "GET", .path = QStringLiteral("api/chats/%1/messages").arg(chat), .delayMs = 300, .after = true});
        // The coroutine starts at once and runs up to its first wait, so the page requests go on
        // while the test works. When no fault is left, the first of them has reached the server,
        // and only then is the live message posted. Had a page already contained it, the total
        // below would be 1050 and not 1051. The task can only be moved, hence std::move for
        // waitFor.
        auto again = s->resync();
        QTRY_COMPARE(B->faultsLeft(), 0);
        const Message live = decode<Message>(B->postMessage(chat, bob, QStringLiteral("live")));
        s->upsertMessage(live);
        QCoro::waitFor(std::move(again));
        const auto cut = s->messages().value(chat);
        // 1158 messages remain on the server, and 21 pages cover 1050 of them. The other 108 are
        // older, so hasMore is true and one loadOlder() adds a full page of 50.
        QCOMPARE(cut.size(), 21 * 50 + 1);
        QCOMPARE(cut[cut.size() - 2].id, whole[whole.size() - 2].id);
        QCOMPARE(cut.last().id, live.id);
        QCOMPARE(s->hasMore().value(chat), true);
        QCoro::waitFor(s->loadOlder(chat));
        QCOMPARE(s->messages().value(chat).size(), 22 * 50 + 1);
    }

    // Signs in by name three ways: with an address that is refused, with one that has a final
    // slash, and with none at all.
    void nameSignIn()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        Q_UNUSED(ann);
        auto s = inst.start();

        // An address with a query is refused before any request leaves, as the empty log shows.
        QCoro::waitFor(s->login(QStringLiteral("ann"), QStringLiteral("h.test/?next=http://x")));
        QCOMPARE(s->lastError(), std::optional<QString>(QStringLiteral("Invalid server URL")));
        QVERIFY(requests(*B).isEmpty());

        // The final slash is dropped before the base is stored; the two spellings would otherwise
        // count as different bases.
        QCoro::waitFor(s->login(QStringLiteral("ann"), baseText(*B) + "/"));
        QVERIFY(s->token());
        QCOMPARE(s->me()->username, QStringLiteral("ann"));
        QCOMPARE(inst.defaults().string("primaryBaseURL"), baseText(*B));
        QCOMPARE(bodyOf(requests(*B, "api/login").first()), QJsonObject({{"username", "ann"}}));
        QVERIFY(!requests(*B, "api/bootstrap").isEmpty());
        // The token is a secret: in the keyring, never in the settings file.
        QCOMPARE(inst.keyring->items().value("token"), *s->token());
        inst.defaults().flush();
        QFile f(inst.settings.settingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(s->token()->toUtf8()));

        // With no base, the built-in candidates in the order Mac, default, public.
        auto pub = server();
        pub->addUser(QStringLiteral("ann"));
        // Nothing listens on these two ports, so both candidates fail and only the public server
        // can complete the sign-in.
        const LocalServer::RefusedPort closedMac, closedDefault;
        Config::setServersForTesting(baseText(*pub), closedMac.url(), closedDefault.url());
        // logout() clears the base. Without it the login would go to the address stored above and
        // never try the candidates.
        s->logout();
        QCoro::waitFor(s->login(QStringLiteral("ann")));
        QCOMPARE(s->serverURLString(), baseText(*pub));
        QVERIFY(s->token());
    }

    // A sign-in reads the bootstrap once, after its socket's pong, and returns with the
    // list; a dropped socket's reconnection reads it once more. Over a refused link the
    // bootstrap is read over REST, once.
    void signInReadsTheBootstrapOnce()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        B->createDirect(ann, B->addUser(QStringLiteral("bob")));
        auto s = inst.start();

        QCoro::waitFor(s->login(QStringLiteral("ann"), baseText(*B)));
        QCOMPARE(s->chats().size(), 1);
        QVERIFY(s->wsConnected());
        // A second read set off by the pong would arrive only after login() has returned. The
        // pause gives it time to show; checking the count at once would miss it.
        QTest::qWait(300);
        QCOMPARE(requests(*B, "api/bootstrap").size(), 1);
        QStringList order;
        for (const auto &e : requests(*B))
            order << e.path;
        QVERIFY(order.indexOf(QStringLiteral("ws")) < order.indexOf(QStringLiteral("api/bootstrap")));

        B->dropSockets(ann);
        // The drop has to be seen first, or the next wait would pass on the old connection. The
        // longer limit leaves room for the delay before the store connects again.
        QTRY_VERIFY(!s->wsConnected());
        QTRY_VERIFY_WITH_TIMEOUT(s->wsConnected(), 10000);
        QTRY_COMPARE(requests(*B, "api/bootstrap").size(), 2);
        QTest::qWait(300);
        // The wait above ends as soon as the count is 2. This second look, after a pause, makes
        // sure it does not go on to 3.
        QCOMPARE(requests(*B, "api/bootstrap").size(), 2);

        // The server refuses the link: the sign-in reads the list over REST alone.
        s->logout();
        B->clearLogs();
        // With every upgrade refused there is no pong to wait for, so login() has to notice the
        // refusal and read the list itself.
        B->setRefuseUpgrades(503);
        QCoro::waitFor(s->login(QStringLiteral("ann"), baseText(*B)));
        QCOMPARE(s->chats().size(), 1);
        QCOMPARE(requests(*B, "api/bootstrap").size(), 1);
    }

    // Over a server that can pin its key, the sign-in pins it and registers the device key
    // before its socket opens: one socket, over TLS, and one bootstrap.
    void tlsSignInReadsTheBootstrapOnce()
    {
        Installation inst;
        auto B = server(true);
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        B->createDirect(ann, B->addUser(QStringLiteral("bob")));
        auto s = inst.start();

        // The address given is the plain one, although this server also speaks TLS on the same
        // port. Moving to https is the sign-in's own work, as the scheme checked at the end shows.
        QCoro::waitFor(s->login(QStringLiteral("ann"), baseText(*B)));
        QCOMPARE(s->chats().size(), 1);
        QVERIFY(s->wsConnected());
        QTest::qWait(500);
        QCOMPARE(requests(*B, "api/key/register").size(), 1);
        const auto sockets = requests(*B, "ws");
        // A socket opened before the pin was set would be a plain one and need replacing, which
        // would show here as a second entry.
        QCOMPARE(sockets.size(), 1);
        QVERIFY(sockets[0].tls);
        QCOMPARE(requests(*B, "api/bootstrap").size(), 1);
        QCOMPARE(s->api()->base.scheme(), QStringLiteral("https"));
    }

    // Follows a guest sign-in at Q while the store is signed in at B: a refusal, a success, a join
    // by bare code, and a code with no server to go to.
    void guestSignInAndJoinByCode()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        auto Q = server(false, QStringLiteral("127.0.0.5"));
        const qint64 qann = Q->addUser(QStringLiteral("ann"));
        const qint64 qbob = Q->addUser(QStringLiteral("bob"));
        const qint64 qchat = Q->createGroup(QStringLiteral("g"), qbob, {qbob});

        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        inst.defaults().setValue("primaryBaseURL", baseText(*B));
        s->setToken(B->tokenFor(ann));
        // Any value will do: it is set only to be seen cleared by the successful sign-in below.
        s->setSelectedChatId(5);

        // Refused: only lastError changes.
        Q->addFault({.method = "POST", .path = "api/login/guest", .status = 403, .body = R"({"error":"bad code"})"});
        const auto before = s->token();
        // The text before the "@" is the code and the text after it the server. This makes Q the
        // target although the current base is B.
        QCoro::waitFor(s->loginGuest(QStringLiteral("ann"), QStringLiteral("k9@%1").arg(baseText(*Q))));
        QCOMPARE(s->lastError(), std::optional<QString>(QStringLiteral("bad code")));
        QCOMPARE(s->token(), before);
        QCOMPARE(s->serverURLString(), baseText(*B));

        // Q's invite code for its group.
        Q->clearFaults();
        Q_UNUSED(qchat);
        // The answer is scripted, so Q need not know the code k9. The token in it is a real one of
        // Q's, which lets the requests after the sign-in pass there.
        Q->addFault({.method = "POST", .path = "api/login/guest", .status = 200,
                     .headers = {{"Content-Type", "application/json"}},
                     .body = R"({"token":")" + Q->tokenFor(qann).toUtf8() + R"(","user":{"id":7,"username":"ann"}})"});
        QCoro::waitFor(s->loginGuest(QStringLiteral("ann"), QStringLiteral("k9@%1").arg(baseText(*Q))));
        QCOMPARE(s->lastError(), std::nullopt);
        QCOMPARE(s->serverURLString(), baseText(*Q));
        // The guest server gets a key of its own, and the primary base keeps naming B. Later code
        // can tell from this that the current base is a guest one; selectReachableBase() relies on
        // it.
        QCOMPARE(inst.defaults().string("guestServerURL"), baseText(*Q));
        QCOMPARE(inst.defaults().string("primaryBaseURL"), baseText(*B));
        QVERIFY(s->token() && *s->token() != *before);
        QCOMPARE(s->me()->username, QStringLiteral("ann"));
        QCOMPARE(s->selectedChatId(), std::nullopt);
        // The log also holds the refused attempt, so last() picks the one that succeeded.
        QCOMPARE(bodyOf(requests(*Q, "api/login/guest").last()), QJsonObject({{"name", "ann"}, {"code", "k9"}}));
        // No device-key upgrade after a guest sign-in (the identity request of the
        // resynchronisation's operating-system capture is not part of it).
        QTest::qWait(200);
        QVERIFY(requests(*Q, "api/key/register").isEmpty());
        QVERIFY(!PinRegistry::shared().pin(QStringLiteral("127.0.0.5:%1").arg(Q->port())));

        // joinByCode with no own user sends "Guest".
        s->setMe(std::nullopt);
        Q->clearLogs();
        // This code names no server, so it goes to the current base, which is Q.
        QCoro::waitFor(s->joinByCode(QStringLiteral("k3")));
        QCOMPARE(bodyOf(requests(*Q, "api/login/guest").first()), QJsonObject({{"name", "Guest"}, {"code", "k3"}}));

        // No target server at all.
        s->logout();
        // After the logout there is no current base, and nothing follows the "@", so no address is
        // left to try.
        QCoro::waitFor(s->loginGuest(QStringLiteral("ann"), QStringLiteral("k3@")));
        QCOMPARE(s->lastError(), std::optional<QString>(QStringLiteral("Invalid server URL")));
    }

    // Covers both directions of an invitation: making a code and link for a chat on an extra
    // server, and opening a link, which only fills pendingJoin() until the user confirms or
    // declines.
    void invitesAndJoinLink()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        auto Q = server();
        Q->addUser(QStringLiteral("x"));
        auto R = server(false, QStringLiteral("127.0.0.6"));
        R->addUser(QStringLiteral("ann"));

        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(ann));
        QCoro::waitFor(s->resync());
        ServerProfile p;
        p.serverId = 2;
        p.name = "q";
        p.url = baseText(*Q);
        s->setExtraServers({p});
        s->setServerTokens({{2, QStringLiteral("S2")}});

        Q->addFault({.method = "GET", .path = "api/chats/5/invite", .status = 200,
                     .headers = {{"Content-Type", "application/json"}}, .body = R"({"code":"abc"})"});
        s->setLastError(QStringLiteral("keep"));
        // The id is 2 x 2^40 + 5: server 2, which is Q, and its own chat 5. The code is returned
        // with Q's address after the "@", the form loginGuest() and loginWithInvite() take apart.
        QCOMPARE(QCoro::waitFor(s->inviteCode(2199023255557)), std::optional<QString>("abc@" + baseText(*Q)));
        Q->addFault({.method = "GET", .path = "api/chats/5/invite", .status = 404, .body = R"({"error":"no"})"});
        // A refusal gives no code and leaves lastError alone; the "keep" set above would otherwise
        // be overwritten.
        QCOMPARE(QCoro::waitFor(s->inviteCode(2199023255557)), std::nullopt);
        QCOMPARE(s->lastError(), std::optional<QString>("keep"));
        QCOMPARE(QCoro::waitFor(s->inviteCode(IDCodec::encode(5, 9))), std::nullopt);  // no client
        QCOMPARE(s->inviteLink(2199023255557), std::optional<QString>(baseText(*Q) + "/join"));

        // The join link only proposes; nothing acts before confirmation.
        const QString link = "velloran://join?server=" + QString::fromLatin1(QUrl::toPercentEncoding(baseText(*R)));
        B->clearLogs();
        s->openInviteLink(QUrl(link));
        QVERIFY(s->pendingJoin());
        QCOMPARE(s->pendingJoin()->address, baseText(*R));
        QCOMPARE(s->pendingJoin()->kind, Store::PendingJoin::AddServer);
        // Lets queued work run. A request sent too early would be in the logs by the time they are
        // checked.
        settle();
        s->declinePendingJoin();
        settle();
        QVERIFY(!s->pendingJoin());
        QVERIFY(requests(*R).isEmpty());
        QVERIFY(requests(*B, "api/servers").isEmpty());

        s->openInviteLink(QUrl(link));
        // Returns before the work is done, so the results are waited for: first a sign-in at R
        // under the name the store has at B, then the new server saved at B.
        s->confirmPendingJoin();
        QTRY_VERIFY(!requests(*R, "api/login").isEmpty());
        QCOMPARE(bodyOf(requests(*R, "api/login").first()), QJsonObject({{"username", "ann"}}));
        QTRY_VERIFY(!requests(*B, "api/servers", "POST").isEmpty());

        // Links that change nothing.
        s->openInviteLink(QUrl("velloran://join?server=" + QString::fromLatin1(QUrl::toPercentEncoding(baseText(*B)))));
        QVERIFY(!s->pendingJoin());
        s->openInviteLink(QUrl("velloran://user/bob"));
        QVERIFY(!s->pendingJoin());
        s->openInviteLink(QUrl("velloran://join?x=1"));
        QVERIFY(!s->pendingJoin());

        // A token without a known user: "sign out and join"; declining keeps the token.
        s->setMe(std::nullopt);
        const auto token = s->token();
        s->openInviteLink(QUrl(link));
        QCOMPARE(s->pendingJoin()->kind, Store::PendingJoin::SignOutAndJoin);
        s->declinePendingJoin();
        QCOMPARE(s->token(), token);
        // Confirmed: the guest sign-in is prepared on the link's server.
        s->openInviteLink(QUrl(link));
        s->confirmPendingJoin();
        // The old token must leave the keyring as well, not just memory, or it would still be
        // there at the next start.
        QCOMPARE(s->token(), std::nullopt);
        QCOMPARE(s->serverURLString(), baseText(*R));
        QCOMPARE(inst.defaults().string("guestServerURL"), baseText(*R));
        QVERIFY(!inst.keyring->items().contains("token"));
        // Signed out: the link is a plain "join".
        s->openInviteLink(QUrl(link));
        QCOMPARE(s->pendingJoin()->kind, Store::PendingJoin::Join);
    }

    void loginWithInvite()
    {
        Installation inst;
        auto R = server();
        R->addUser(QStringLiteral("ann"));
        auto s = inst.start();
        // The first has no "@" and the second nothing after it. Neither says where to sign in, so
        // the store must refuse before it contacts a server.
        for (const QString &bad : {QStringLiteral("abc"), QStringLiteral("abc@")}) {
            QCoro::waitFor(s->loginWithInvite(QStringLiteral("ann"), bad));
            QVERIFY(s->lastError() && s->lastError()->startsWith("This code doesn't name its server."));
        }
        QVERIFY(requests(*R).isEmpty());
        QCoro::waitFor(s->loginWithInvite(QStringLiteral("ann"), "abc@" + baseText(*R)));
        QVERIFY(s->token());
        QCOMPARE(bodyOf(requests(*R, "api/chats/join").first()), QJsonObject({{"code", "abc"}}));
        // R has no chat with this code, so no chat gets selected. The sign-in that came before the
        // join stands all the same, and its token is kept.
        QCOMPARE(s->selectedChatId(), std::nullopt);
    }

    void tailnetAutoLoginAfterLogout()
    {
        Installation inst;
        auto pub = server();
        // All three candidates lead to a server that answers. The empty log below therefore shows
        // that logout() holds the automatic sign-in back, not that no server was reachable.
        Config::setServersForTesting(baseText(*pub), baseText(*pub), baseText(*pub));
        auto s = inst.start();
        s->logout();
        QCOMPARE(QCoro::waitFor(s->tailnetAutoLogin()), false);
        QVERIFY(requests(*pub).isEmpty());
    }

    // Check 5: pin first, register once per host:port, refuse a changed key.
    void deviceKeyUpgrade()
    {
        Installation inst;
        auto B = server(true);
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        const QString T0 = B->tokenFor(ann);
        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(T0);

        // The first request goes over plain HTTP, because nothing is pinned yet that a TLS
        // connection could be checked against. The fingerprint it returns is pinned, and the
        // device key is then registered over TLS under that pin. Both requests carry the old token
        // T0.
        QCoro::waitFor(s->upgradeKeyAuth());
        const auto ident = requests(*B, "api/server-identity");
        QCOMPARE(ident.size(), 1);
        QVERIFY(!ident[0].tls);
        QCOMPARE(ident[0].header("Authorization"), "Bearer " + T0.toUtf8());
        const QString hp = QStringLiteral("127.0.0.1:%1").arg(B->port());
        QCOMPARE(PinRegistry::shared().pin(hp), std::optional<QString>(B->fingerprint()));
        const auto reg = requests(*B, "api/key/register");
        QCOMPARE(reg.size(), 1);
        QVERIFY(reg[0].tls);
        QCOMPARE(reg[0].header("Authorization"), "Bearer " + T0.toUtf8());
        const QJsonObject body = bodyOf(reg[0]);
        QCOMPARE(body.value("label").toString(), QStringLiteral("Mac"));
        QCOMPARE(body.value("pubkey").toString().size(), 88);
        QVERIFY(s->token() && *s->token() != T0);
        // The new token replaces the old one in the keyring too; a restart would otherwise bring
        // back T0.
        QCOMPARE(inst.keyring->items().value("token"), *s->token());
        // The flag's name contains host and port, so another server, or the same host on another
        // port, registers separately. The second run below finds it and sends nothing.
        QVERIFY(inst.defaults().boolean("deviceKeyRegistered:" + hp));
        QVERIFY(g_log.contains("[Velloran] key migration: this device now uses its own key-bound token"));
        QCOMPARE(s->api()->base.scheme(), QStringLiteral("https"));

        // Second run: nothing is registered again.
        B->clearLogs();
        QCoro::waitFor(s->upgradeKeyAuth());
        QVERIFY(requests(*B, "api/key/register").isEmpty());
        QVERIFY(requests(*B, "api/server-identity").isEmpty());

        // The server's key changes: refused in the handshake, the pin stays.
        const QString K = B->fingerprint();
        QStringList mismatch;
        Pins::setMismatchHook([&](const QString &line) { mismatch << line; });
        // Returns an error text, which is empty when the new key is in use.
        QVERIFY(B->setTlsKey("p256-b").isEmpty());
        // A cached connection has its handshake behind it and would be used again without ever
        // meeting the new key.
        NetSession::dropCachedConnections();  // as after a server restart
        B->clearLogs();
        QCoro::waitFor(s->resync());
        QVERIFY(s->lastError());
        // An empty log means that no HTTP request got through, and so no token reached a server
        // with the wrong key.
        QVERIFY(requests(*B).isEmpty());
        QVERIFY(mismatch.contains(Pins::mismatchLine(hp)));
        QCOMPARE(PinRegistry::shared().pin(hp), std::optional<QString>(K));
    }

    // A failed registration must cost nothing: the old token stays valid in the store, and the
    // flag stays unset so that a later start tries again.
    void deviceKeyRegistrationFails()
    {
        Installation inst;
        auto B = server(true);
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        const QString T0 = B->tokenFor(ann);
        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(T0);
        B->addFault({.method = "POST", .path = "api/key/register", .status = 500, .body = R"({"error":"nope"})"});
        QCoro::waitFor(s->upgradeKeyAuth());
        QVERIFY(g_log.contains("[Velloran] key migration failed (will retry next launch): nope"));
        QCOMPARE(s->token(), std::optional<QString>(T0));
        QVERIFY(!inst.defaults().boolean(QStringLiteral("deviceKeyRegistered:127.0.0.1:%1").arg(B->port())));
    }

    void deviceKeyWithoutKeyring()
    {
        Installation inst;
        // The secrets are replaced before start(), so the store never sees the keyring the
        // Installation came with.
        inst.secrets = SecretStore::sessionOnly();
        SecretStore::setShared(inst.secrets);
        auto B = server(true);
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        const QString T0 = B->tokenFor(ann);
        auto s = inst.start();
        s->setServerURLString(baseText(*B));
        s->setToken(T0);
        QCoro::waitFor(s->upgradeKeyAuth());
        // Pinning does not depend on the keyring and goes ahead. Only the steps that need a stored
        // device key are left out, so the session stays on T0.
        QVERIFY(PinRegistry::shared().pin(QStringLiteral("127.0.0.1:%1").arg(B->port())));
        QVERIFY(g_log.contains("[Velloran] key migration: no device key (Keychain)"));
        QVERIFY(requests(*B, "api/key/register").isEmpty());
        QCOMPARE(s->token(), std::optional<QString>(T0));
    }

    // Checks how the store chooses among the three built-in addresses. A candidate counts only if
    // the key it reports agrees with what is pinned, so an address can change while the server
    // behind it stays the same.
    void reachableBase()
    {
        Installation inst;
        auto pub = server(true);
        auto def = server(true);
        // Gives def a key that differs from the one pub uses. The fingerprint is now what tells
        // the two apart.
        QVERIFY(def->setTlsKey("p256-b").isEmpty());
        auto mac = server(true);
        Config::setServersForTesting(baseText(*pub), baseText(*def), baseText(*mac));
        auto s = inst.start();

        // Current base = public, pinned to F (= default's key); public reports another.
        const QString F = def->fingerprint();
        // The pin for pub's address holds def's fingerprint, so pub itself no longer matches. def
        // reports F and is adopted, and F is then pinned under def's own host:port too.
        PinRegistry::shared().setPin(F, QStringLiteral("127.0.0.1:%1").arg(pub->port()));
        s->setServerURLString(baseText(*pub));
        QCoro::waitFor(s->selectReachableBase());
        QCOMPARE(s->serverURLString(), baseText(*def));
        QCOMPARE(inst.defaults().string("primaryBaseURL"), baseText(*def));
        QCOMPARE(PinRegistry::shared().pin(QStringLiteral("127.0.0.1:%1").arg(def->port())), std::optional<QString>(F));
        QVERIFY(g_log.contains("[Velloran] server base → " + baseText(*def)));

        // Adopting the current base: only "primaryBaseURL" is written.
        g_log.clear();
        // Removed so that writing it again can be seen. The base itself does not change, so the
        // log must stay empty.
        inst.defaults().remove("primaryBaseURL");
        QCoro::waitFor(s->selectReachableBase());
        QCOMPARE(inst.defaults().string("primaryBaseURL"), baseText(*def));
        QVERIFY(g_log.isEmpty());

        // Base = default, unpinned; public pinned to F1 but reporting F2: not adopted.
        Installation inst2;
        Config::setServersForTesting(baseText(*pub), baseText(*def), baseText(*mac));
        auto s2 = inst2.start();
        s2->setServerURLString(baseText(*def));
        const QString pubHp = QStringLiteral("127.0.0.1:%1").arg(pub->port());
        // "F1" is no real fingerprint, so nothing pub reports can equal it. The pin must also
        // survive the attempt: a key that does not match is never pinned over the old one.
        PinRegistry::shared().setPin(QStringLiteral("F1"), pubHp);
        QCoro::waitFor(s2->selectReachableBase());
        QCOMPARE(s2->serverURLString(), baseText(*def));
        QCOMPARE(PinRegistry::shared().pin(pubHp), std::optional<QString>("F1"));

        // A guest base is never probed; any other text is never replaced.
        inst2.defaults().setValue("guestServerURL", "http://g.test");
        // The rounds above have contacted pub, so its log is emptied before its silence can prove
        // anything.
        pub->clearLogs();
        QCoro::waitFor(s2->selectReachableBase());
        QVERIFY(requests(*pub).isEmpty());
        inst2.defaults().remove("guestServerURL");
        // The added slash makes the text differ from every candidate. The guest key is removed
        // first, so this case rests on the text alone.
        s2->setServerURLString(baseText(*def) + "/");
        QCoro::waitFor(s2->selectReachableBase());
        QVERIFY(requests(*pub).isEmpty());
    }

    // Fills the store, the settings and the keyring, then logs out while a bootstrap is still held
    // at the server. Both what logout() clears and what the late reply must not bring back are
    // checked.
    void logoutClearsTheSession()
    {
        Installation inst;
        auto B = server();
        const qint64 ann = B->addUser(QStringLiteral("ann"));
        auto s = inst.start();
        QCoro::waitFor(s->login(QStringLiteral("ann"), baseText(*B)));
        QVERIFY(s->token());
        ServerProfile p;
        p.serverId = 2;
        p.name = "q";
        p.url = "http://127.0.0.1:1";
        s->setExtraServers({p});
        s->setServerTokens({{2, "S2"}});
        // These three maps and sets are filled by hand, since checking that they are empty later
        // would mean little if they had been empty all along.
        s->mutateReads([](auto &r) { r[1][1] = 5; });
        s->mutateLastReadSent([](auto &r) { r[1] = 5; });
        s->mutateOnlineUserIds([](auto &o) { o.insert(3); });
        s->setNotifPrefs(NotifPrefs());
        QTest::qWait(500);  // the socket's first-pong work settles
        B->addFault({.method = "GET", .path = "api/bootstrap", .delayMs = 300});
        B->clearLogs();
        // The task is not awaited on purpose: the coroutine runs on by itself, and logout() has to
        // come while its request is open.
        s->resync();  // held at the server
        settle();

        QTRY_VERIFY(B->socketCount() > 0);  // the primary socket of the sign-in
        // Set up before logout(), as the close could otherwise come before anyone listens. The
        // second argument is the WebSocket close code, where 1001 means "going away".
        QSignalSpy closed(B.get(), &LocalServer::socketClosed);
        s->logout();
        QTRY_VERIFY(!closed.isEmpty());
        QCOMPARE(closed.first().at(1).toInt(), 1001);
        QCOMPARE(s->token(), std::nullopt);
        QCOMPARE(s->serverURLString(), QString());
        QVERIFY(s->reads().isEmpty() && s->lastReadSent().isEmpty() && s->onlineUserIds().isEmpty());
        QVERIFY(s->extraServers().isEmpty());
        // Each key is checked by itself, so a failure names the one left behind. The notification
        // preferences are meant to outlive the session and are checked to be still there.
        for (const char *key : {"token", "me", "guestServerURL", "claudeUsageCache", "serverClaudeEmail",
                                "serverClaudeUsage", "extraServers", "serverTokens", "ccWorkdirs", "primaryBaseURL"})
            QVERIFY2(!inst.defaults().contains(key), key);
        QVERIFY(inst.defaults().contains("notifPrefs"));
        QVERIFY(!inst.keyring->items().contains("token"));
        QVERIFY(s->suppressAutoLogin());

        // The held bootstrap arrives and is dropped.
        QTest::qWait(600);
        QVERIFY(s->chats().isEmpty());
        QVERIFY(!inst.defaults().contains("extraServers"));
        QVERIFY(s->me() == std::nullopt);
        for (const auto &e : requests(*B))
            QCOMPARE(e.path, QStringLiteral("api/bootstrap"));  // only the held one
        // A second logout with no session left must do no harm.
        s->logout();
        QCOMPARE(s->token(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TstSignInFlows)
#include "tst_signin_flows.moc"
