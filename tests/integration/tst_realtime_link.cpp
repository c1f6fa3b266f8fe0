// The primary WebSocket link, typing and read reports and the build poll,
// against the local chat server in this process (ws and wss on one port).
// Waits of the app run in virtual time; the network is real loopback.
#include "RecordingNotifier.h"
#include "StoreTestKit.h"

#include "LocalServer.h"
#include "api/NetSession.h"
#include "api/Pins.h"
#include "models/IDCodec.h"
#include "store/ChatListModel.h"
#include "store/InstallationId.h"
#include "util/Timing.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

struct Frames {
    static QList<QJsonObject> textIn(const LocalServer &s)
    {
        QList<QJsonObject> out;
        for (const auto &f : s.frameLog())
            if (f.dir == u"in" && f.opcode == 1)
                out << QJsonDocument::fromJson(f.payload).object();
        return out;
    }
    static QList<QJsonObject> ofType(const LocalServer &s, const QString &type)
    {
        QList<QJsonObject> out;
        for (const auto &o : textIn(s))
            if (o.value(u"type"_s).toString() == type)
                out << o;
        return out;
    }
    static int count(const LocalServer &s, int opcode)
    {
        int n = 0;
        for (const auto &f : s.frameLog())
            if (f.dir == u"in" && f.opcode == opcode)
                ++n;
        return n;
    }
};

int requests(const LocalServer &s, const QString &path, const QByteArray &method = "GET")
{
    int n = 0;
    for (const auto &e : s.requestLog())
        if (e.event == u"request" && e.path == path && e.method == method)
            ++n;
    return n;
}

QList<QByteArray> bodies(const LocalServer &s, const QString &path)
{
    QList<QByteArray> out;
    for (const auto &e : s.requestLog())
        if (e.event == u"request" && e.path == path)
            out << e.body;
    return out;
}

} // namespace

class TestRealtimeLink : public QObject {
    Q_OBJECT

    std::unique_ptr<Timing> timing;
    std::unique_ptr<StoreFixture> fx;
    std::shared_ptr<RecordingNotifier> rec;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<Store> store;
    qint64 annId = 0, bobId = 0;

    void advance(qint64 msecs) { timing->advance(milliseconds(msecs)); }
    int wsAttempts() const { return requests(*server, u"ws"_s); }
    // Lets loopback traffic settle without moving the app's clock.
    static void settle() { QTest::qWait(150); }

    void signIn(bool tls = false)
    {
        const QUrl base = server->baseUrl(tls);
        if (tls)
            PinRegistry::shared().setPin(server->fingerprint(), u"127.0.0.1:%1"_s.arg(server->port()));
        store->setServerURLString(base.toString());
        store->setToken(server->tokenFor(annId));
        User me;
        me.id = annId;
        me.username = u"ann"_s;
        store->setMe(me);
    }

    // A conversation with one message ("one") whose history a resync let go of (it is
    // not open); the resync's prefetch has read its page, which comes a second later.
    qint64 chatWithFirstPageHeldBack()
    {
        const qint64 chatId = server->createDirect(annId, bobId);
        server->postMessage(chatId, bobId, u"one"_s);
        signIn();
        store->ensureConnected();
        [&] {
            QTRY_VERIFY(store->wsConnected());
            QTRY_VERIFY(store->messages().contains(chatId));
        }();
        settle();
        const QString path = u"api/chats/%1/messages"_s.arg(chatId);
        server->addFault({.method = "GET", .path = path, .delayMs = 1000, .after = true});
        QCoro::waitFor(store->resync());
        [&] {
            QTRY_COMPARE(server->faultsLeft(), 0);
            QVERIFY(!store->messages().contains(chatId));
        }();
        return chatId;
    }

private slots:
    void init()
    {
        timing = std::make_unique<Timing>();
        timing->setVirtual(true);
        Timing::install(timing.get());
        fx = std::make_unique<StoreFixture>();
        PinRegistry::reloadForTesting();
        fx->defaults().setValue(u"deviceUUID"_s, u"D1"_s);
        resetInstallationIdForTesting();
        LocalServer::Options o;
        o.tls = true;
        o.timeScale = 0;
        server = std::make_unique<LocalServer>(o);
        QVERIFY(server->start(u"127.0.0.1"_s, 0).isEmpty());
        annId = server->addUser(u"ann"_s);
        bobId = server->addUser(u"bob"_s);
        QCoro::waitFor(Store::loadSecrets(fx->secrets));
        rec = std::make_shared<RecordingNotifier>();
        store = std::make_unique<Store>(fx->secrets, rec, rec);
        QCoreApplication::processEvents();
    }
    void cleanup()
    {
        store.reset();
        server.reset();
        rec.reset();
        fx.reset();
        // The session lives for the process, but the idle time-outs of a function's
        // requests ran on its own virtual clock: whatever it left in flight ends with it,
        // or it would hold back the next function's drop of the cached connections.
        const auto replies = NetSession::instance().manager().findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        for (QNetworkReply *reply : replies)
            if (!reply->isFinished())
                reply->abort();
        NetSession::dropCachedConnections();
        resetInstallationIdForTesting();
        Timing::install(nullptr);
        timing.reset();
    }

    // Waits 1, 2, 4, 8, 15, 15 s; one wait however many parts of a socket fail;
    // a first pong during a wait resets the delay and the wait then connects nothing.
    void backOffOneWaitAndReset()
    {
        signIn();
        server->setRefuseUpgrades(401);
        store->ensureConnected();
        QTRY_COMPARE(wsAttempts(), 1);
        QTRY_VERIFY(store->reconnectScheduled());
        int attempts = 1;
        for (const int gap : {1, 2, 4, 8, 15, 15}) {
            QCOMPARE(store->reconnectDelay(), std::min(gap * 2.0, 15.0));
            advance(gap * 1000 - 1);
            QVERIFY(store->reconnectScheduled());
            advance(1);
            ++attempts;
            QTRY_COMPARE(wsAttempts(), attempts);
            QTRY_VERIFY(store->reconnectScheduled());
            settle();
            QCOMPARE(wsAttempts(), attempts);
        }
        // A 15 s wait is pending: allow upgrades and activate.
        server->setRefuseUpgrades(0);
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        ++attempts;
        QCOMPARE(wsAttempts(), attempts);
        QCOMPARE(store->reconnectDelay(), 1.0);
        QTRY_COMPARE(Frames::ofType(*server, u"active"_s).size(), 1);
        QCOMPARE(Frames::ofType(*server, u"active"_s)[0].value(u"active"_s), QJsonValue(true));
        QTRY_COMPARE(requests(*server, u"api/bootstrap"_s), 1);
        advance(15'000);
        settle();
        QCOMPARE(wsAttempts(), attempts);
        QVERIFY(!store->reconnectScheduled());

        // The server closes the socket: the next attempt comes 1 s later.
        server->closeSockets(0, 1000);
        QTRY_VERIFY(!store->wsConnected());
        QVERIFY(store->reconnectScheduled());
        advance(999);
        settle();
        QCOMPARE(wsAttempts(), attempts);
        advance(1);
        ++attempts;
        QTRY_COMPARE(wsAttempts(), attempts);
        QTRY_VERIFY(store->wsConnected());

        // After logout nothing connects again.
        server->setRefuseUpgrades(401);
        server->closeSockets(0, 1000);
        QTRY_VERIFY(store->reconnectScheduled());
        store->logout();
        for (int i = 0; i < 4; ++i)
            advance(15'000);
        settle();
        QCOMPARE(wsAttempts(), attempts);
        store->ensureConnected();
        settle();
        QCOMPARE(wsAttempts(), attempts);
    }

    void pingsEveryTwentySecondsAndAFailedPingReconnects()
    {
        signIn();
        QVERIFY(!store->hostPollTask());
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_COMPARE(requests(*server, u"api/bootstrap"_s), 1);
        // The loop starts after the resync, just before the host polling does.
        QTRY_VERIFY(store->hostPollTask());
        settle();
        QCOMPARE(Frames::count(*server, 9), 1);  // the handshake ping
        advance(19'999);
        settle();
        QCOMPARE(Frames::count(*server, 9), 1);
        advance(1);
        QTRY_COMPARE(Frames::count(*server, 9), 2);
        settle();  // that ping's pong is read before the clock passes its deadline

        server->setPongMode(LocalServer::PongMode::Withhold);
        advance(20'000);
        QTRY_COMPARE(Frames::count(*server, 9), 3);
        advance(14'999);
        settle();
        QVERIFY(store->wsConnected());
        advance(1);  // the ping's 15 s are up
        QTRY_VERIFY(!store->wsConnected());
        QVERIFY(store->reconnectScheduled());
        const auto closedWith1001 = [this] {
            const auto log = server->frameLog();
            return std::any_of(log.begin(), log.end(),
                               [](const auto &f) { return f.dir == u"in" && f.opcode == 8 && f.closeCode == 1001; });
        };
        QTRY_VERIFY(closedWith1001());
        server->setPongMode(LocalServer::PongMode::Answer);
        const int before = wsAttempts();
        advance(1'000);
        QTRY_COMPARE(wsAttempts(), before + 1);
        QTRY_VERIFY(store->wsConnected());
    }

    // Frames: a binary frame with invalid UTF-8 is dropped and receiving goes on;
    // a valid binary frame applies; a replaced socket's failure changes nothing.
    void framesAndReplacedSockets()
    {
        signIn();
        // A user only the server knows: listed once the connection's resync is read,
        // which would otherwise replace the users the events below add.
        const qint64 known = server->addUser(u"xia"_s);
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_VERIFY(std::any_of(store->users().begin(), store->users().end(), [&](const User &u) { return u.id == known; }));
        server->pushRaw(QByteArray("\xff\xfe{", 3), 2);
        server->pushEvent({{u"type"_s, u"userJoined"_s}, {u"user"_s, QJsonObject{{u"id"_s, 40}, {u"username"_s, u"zoe"_s}}}});
        QTRY_VERIFY(std::any_of(store->users().begin(), store->users().end(), [](const User &u) { return u.id == 40; }));
        server->setEventsAsBinary(true);
        server->pushEvent({{u"type"_s, u"userJoined"_s}, {u"user"_s, QJsonObject{{u"id"_s, 41}, {u"username"_s, u"yan"_s}}}});
        QTRY_VERIFY(std::any_of(store->users().begin(), store->users().end(), [](const User &u) { return u.id == 41; }));

        // Replace the confirmed socket by one that never gets its pong.
        server->setPongMode(LocalServer::PongMode::Withhold);
        const auto old = store->ws();
        store->connectWS();
        QVERIFY(store->ws() != old);
        QTRY_COMPARE(server->socketCount(), 1);
        settle();
        QVERIFY(store->wsConnected());  // unchanged while the new one opens
        QVERIFY(!store->reconnectScheduled());
        // ensureConnected leaves a confirmed link alone.
        const int attempts = wsAttempts();
        store->ensureConnected();
        settle();
        QCOMPARE(wsAttempts(), attempts);
        advance(15'000);
        QTRY_VERIFY(!store->wsConnected());
        QVERIFY(store->reconnectScheduled());
    }

    // After a lost link the HTTP connections cached from before are dropped (once the
    // requests in flight have ended): the server may have gone and come back.
    void lostLinkDropsCachedConnections()
    {
        signIn(true);
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_VERIFY(requests(*server, u"api/bootstrap"_s) >= 1);
        settle();

        // Pongs withheld: the link is given up while the HTTP connections stay open.
        server->setPongMode(LocalServer::PongMode::Withhold);
        advance(20'000);
        settle();
        advance(15'000);
        QTRY_VERIFY(!store->wsConnected());
        settle();
        QSet<int> before;  // every connection opened before the link comes back
        for (const auto &e : server->requestLog())
            before.insert(e.connection);
        QVERIFY(!before.isEmpty());
        server->setPongMode(LocalServer::PongMode::Answer);
        const int bootstraps = requests(*server, u"api/bootstrap"_s);
        advance(1'000);
        QTRY_VERIFY(store->wsConnected());
        QTRY_COMPARE(requests(*server, u"api/bootstrap"_s), bootstraps + 1);
        settle();
        QCoro::waitFor(store->resync());
        int after = 0;
        for (const auto &e : server->requestLog())
            if (e.event == u"request" && e.path == u"api/bootstrap")
                after = e.connection;
        QVERIFY2(!before.contains(after), qPrintable(QString::number(after)));
    }

    void typingAndReadOnThePrimaryLink()
    {
        const qint64 chatId = server->createDirect(annId, bobId);
        const qint64 newest = server->postMessage(chatId, bobId, u"hi"_s).value(u"id"_s).toInteger();
        signIn(true);
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_VERIFY(std::any_of(store->chats().begin(), store->chats().end(), [&](const auto &c) { return c.id == chatId; }));
        store->sendTyping(chatId);
        QTRY_COMPARE(Frames::ofType(*server, u"typing"_s).size(), 1);
        QCOMPARE(Frames::ofType(*server, u"typing"_s)[0].value(u"chatId"_s).toInteger(), chatId);

        // Link down: nothing is sent and nothing is queued.
        server->setRefuseUpgrades(401);
        server->closeSockets(0, 1000);
        QTRY_VERIFY(!store->wsConnected());
        QVERIFY(store->ws());
        QVERIFY(!store->sendWS({{u"type"_s, u"typing"_s}, {u"chatId"_s, chatId}}));
        advance(1'600);
        store->sendTyping(chatId);
        store->markRead(chatId);
        QCOMPARE(store->chats()[0].unread, std::optional<qint64>(0));
        QVERIFY(!store->lastReadSent().contains(chatId));
        server->setRefuseUpgrades(0);
        advance(2'000);
        QTRY_VERIFY(store->wsConnected());
        settle();
        QCOMPARE(Frames::ofType(*server, u"typing"_s).size(), 1);
        QVERIFY(Frames::ofType(*server, u"read"_s).isEmpty());
        store->markRead(chatId);
        QTRY_COMPARE(Frames::ofType(*server, u"read"_s).size(), 1);
        QCOMPARE(Frames::ofType(*server, u"read"_s)[0].value(u"messageId"_s).toInteger(), newest);
        QCOMPARE(store->reads().value(chatId).value(annId), newest);
        store->markRead(chatId);
        settle();
        QCOMPARE(Frames::ofType(*server, u"read"_s).size(), 1);

        // A conversation of a server with no client is never reported to the primary.
        const qint64 orphan = IDCodec::encode(5, 7);
        ChatSummary c;
        c.id = orphan;
        c.kind = u"direct"_s;
        Message last;
        last.id = IDCodec::encode(9, 7);
        last.chatId = orphan;
        c.lastMessage = last;
        store->mutateChats([&](auto &l) { l.append(c); });
        advance(2'000);
        store->sendTyping(orphan);
        store->markRead(orphan);
        settle();
        QCOMPARE(Frames::ofType(*server, u"typing"_s).size(), 1);
        QCOMPARE(Frames::ofType(*server, u"read"_s).size(), 1);
    }

    void comingToTheFrontReadsTheOpenConversation()
    {
        const qint64 chatId = server->createDirect(annId, bobId);
        const qint64 newest = server->postMessage(chatId, bobId, u"hi"_s).value(u"id"_s).toInteger();
        server->postMessage(chatId, bobId, u"two"_s);
        signIn();
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_VERIFY(!store->chats().isEmpty());
        store->setAppActive(false);
        store->setSelectedChatId(chatId);
        QTRY_COMPARE(Frames::ofType(*server, u"active"_s).size(), 2);
        const auto unreadBefore = store->chats()[0].unread;
        QVERIFY(unreadBefore.value_or(0) > 0);
        store->markRead(chatId);
        settle();
        QCOMPARE(store->chats()[0].unread, unreadBefore);
        QVERIFY(Frames::ofType(*server, u"read"_s).isEmpty());
        store->setAppActive(true);
        QTRY_COMPARE(Frames::ofType(*server, u"read"_s).size(), 1);
        const auto frames = Frames::textIn(*server);
        QCOMPARE(frames[frames.size() - 2].value(u"type"_s).toString(), u"active"_s);
        QCOMPARE(frames.last().value(u"messageId"_s).toInteger(), newest + 1);
        QCOMPARE(store->chats()[0].unread, std::optional<qint64>(0));
    }

    // A bootstrap the server answered before a message came, applied after it came,
    // leaves the conversation's last message and unread count as the message made them.
    void lateBootstrapKeepsNewerMessage()
    {
        const qint64 chatId = server->createDirect(annId, bobId);
        server->postMessage(chatId, bobId, u"old"_s);
        signIn();
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_VERIFY(!store->chats().isEmpty());
        settle();
        // The server's answer as it stands now, served to the next bootstrap.
        QNetworkAccessManager nam;
        QNetworkRequest request(server->baseUrl().resolved(QUrl(u"api/bootstrap"_s)));
        request.setRawHeader("Authorization", "Bearer " + server->tokenFor(annId).toUtf8());
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        QTRY_VERIFY(reply->isFinished());
        const QByteArray snapshot = reply->readAll();
        QVERIFY(snapshot.contains("\"old\""));
        server->addFault({.method = "GET", .path = u"api/bootstrap"_s, .status = 200,
                          .headers = {{"Content-Type", "application/json"}}, .body = snapshot});

        server->postMessage(chatId, bobId, u"new"_s);
        QTRY_COMPARE(store->chats()[0].lastMessage->text, u"new"_s);
        const auto unread = store->chats()[0].unread;
        QCoro::waitFor(store->resync());
        QCOMPARE(server->faultsLeft(), 0);
        QCOMPARE(store->chats()[0].lastMessage->text, u"new"_s);
        QCOMPARE(store->chats()[0].unread, unread);
        // A bootstrap that knows the newer message is taken as it is.
        server->postMessage(chatId, annId, u"mine"_s);
        QCoro::waitFor(store->resync());
        QCOMPARE(store->chats()[0].lastMessage->text, u"mine"_s);
    }

    // A message that comes over the socket while a conversation's first page is on its
    // way, the page read before it, is in the history once the page is stored.
    void messageDuringFirstLoadIsKept()
    {
        const qint64 chatId = chatWithFirstPageHeldBack();
        const qint64 fresh = server->postMessage(chatId, bobId, u"two"_s).value(u"id"_s).toInteger();
        QTRY_VERIFY(store->messages().contains(chatId));
        const QList<Message> held = store->messages().value(chatId);
        QCOMPARE(held.size(), 2);
        QCOMPARE(held.last().id, fresh);
    }

    // A first page read while the history was held, answered after a resync let go of
    // that history: the messages the held history took meanwhile (an own send and an
    // event) are applied on the stored page, not lost with the dropped history.
    void firstLoadOutlivesADroppedHistory()
    {
        const qint64 chatId = chatWithFirstPageHeldBack();
        const QString path = u"api/chats/%1/messages"_s.arg(chatId);
        // The history is held again meanwhile: an own send makes it, an event grows it.
        QVERIFY(QCoro::waitFor(store->sendMessage(chatId, u"mine"_s)));
        const qint64 two = server->postMessage(chatId, bobId, u"two"_s).value(u"id"_s).toInteger();
        QTRY_VERIFY(!store->messages().value(chatId).isEmpty() && store->messages().value(chatId).last().id == two);
        // The next resync drops it again; its own prefetch is answered after the first one.
        server->addFault({.method = "GET", .path = path, .delayMs = 2500, .after = true});
        QCoro::waitFor(store->resync());
        QVERIFY(!store->messages().contains(chatId));
        QTRY_COMPARE_WITH_TIMEOUT(server->faultsLeft(), 0, 5000);
        QTest::qWait(3000);
        QStringList texts;
        for (const Message &m : store->messages().value(chatId))
            texts << m.text;
        QCOMPARE(texts, (QStringList{u"one"_s, u"mine"_s, u"two"_s}));
    }

    // An edit of a message older than every message a held history holds stays out of
    // it: paging back then brings the whole history, the edit included, without a gap.
    // Both for the newest page held and for a history a failed send made.
    void olderEditLeavesNoGap()
    {
        const qint64 opened = server->createDirect(annId, bobId);
        const qint64 sentTo = server->createDirect(annId, server->addUser(u"cy"_s));
        QList<qint64> openedIds, sentToIds;
        for (int i = 0; i < 60; ++i) {
            openedIds << server->postMessage(opened, bobId, u"o%1"_s.arg(i)).value(u"id"_s).toInteger();
            sentToIds << server->postMessage(sentTo, annId, u"s%1"_s.arg(i)).value(u"id"_s).toInteger();
        }
        signIn();
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_VERIFY(store->messages().contains(opened) && store->messages().contains(sentTo));
        settle();
        // `sentTo` is let go by a resync whose prefetch fails; a failed send makes it again, empty.
        const QString sentToPath = u"api/chats/%1/messages"_s.arg(sentTo);
        server->addFault({.method = "GET", .path = sentToPath, .status = 500});
        QCoro::waitFor(store->resync());
        QTRY_COMPARE(server->faultsLeft(), 0);
        server->addFault({.method = "POST", .path = sentToPath, .status = 500});
        QVERIFY(!QCoro::waitFor(store->sendMessage(sentTo, u"lost"_s)));
        QCOMPARE(store->messages().value(sentTo), QList<Message>());
        QCoro::waitFor(store->openConversation(opened));
        QCOMPARE(store->messages().value(opened).first().id, openedIds[10]);

        QNetworkAccessManager nam;
        const auto edit = [&](qint64 id, qint64 as, const QString &text) {
            QNetworkRequest r(server->baseUrl().resolved(QUrl(u"api/messages/%1"_s.arg(id))));
            r.setRawHeader("Authorization", "Bearer " + server->tokenFor(as).toUtf8());
            r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            std::unique_ptr<QNetworkReply> reply(
                nam.sendCustomRequest(r, "PATCH", QJsonDocument(QJsonObject{{"text", text}}).toJson()));
            QTRY_VERIFY(reply->isFinished());
            QCOMPARE(reply->error(), QNetworkReply::NoError);
        };
        edit(openedIds[3], bobId, u"o3 edited"_s);
        edit(sentToIds[3], annId, u"s3 edited"_s);
        const qint64 newest = server->postMessage(sentTo, annId, u"s60"_s).value(u"id"_s).toInteger();
        sentToIds << newest;
        QTRY_COMPARE(store->messages().value(sentTo).size(), 1);
        settle();
        QCOMPARE(store->messages().value(opened).first().id, openedIds[10]);
        QCOMPARE(store->messages().value(sentTo).first().id, newest);

        QCoro::waitFor(store->openConversation(sentTo));
        for (const qint64 chat : {opened, sentTo}) {
            for (int i = 0; i < 5 && store->hasMore().value(chat); ++i)
                QCoro::waitFor(store->loadOlder(chat));
            QList<qint64> got;
            for (const Message &m : store->messages().value(chat))
                got << m.id;
            QCOMPARE(got, chat == opened ? openedIds : sentToIds);
            QCOMPARE(store->messages().value(chat)[3].text, chat == opened ? u"o3 edited"_s : u"s3 edited"_s);
        }
    }

    // Read and typing reports for an extra server without a socket go over REST.
    void reportsReachAnExtraServer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ok true") << 200 << QByteArray(R"({"ok":true})") << true;
        QTest::newRow("no ok") << 200 << QByteArray("{}") << true;
        QTest::newRow("ok false") << 200 << QByteArray(R"({"ok":false})") << false;
        QTest::newRow("ok not boolean") << 200 << QByteArray(R"({"ok":"x"})") << false;
        QTest::newRow("500") << 500 << QByteArray(R"({"error":"boom"})") << false;
    }
    void reportsReachAnExtraServer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        LocalServer::Options o;
        o.timeScale = 0;
        LocalServer s3(o);
        QVERIFY(s3.start(u"127.0.0.1"_s, 0).isEmpty());
        const qint64 ann3 = s3.addUser(u"ann"_s);
        const qint64 bob3 = s3.addUser(u"bob"_s);
        const qint64 raw = s3.createDirect(ann3, bob3);
        s3.setRefuseUpgrades(401);
        signIn();
        ServerProfile p;
        p.serverId = 3;
        p.name = u"three"_s;
        p.url = s3.baseUrl().toString();
        store->setServerTokens({{3, s3.tokenFor(ann3)}});
        store->setExtraServers({p});
        const qint64 g = IDCodec::encode(raw, 3);
        ChatSummary c;
        c.id = g;
        c.kind = u"direct"_s;
        c.unread = 2;
        store->setChats({c});
        Message m;
        m.chatId = g;
        QList<Message> history;
        for (const qint64 id : {IDCodec::encode(40, 3), IDCodec::encode(41, 3), qint64(-1)}) {
            m.id = id;
            history << m;
        }
        store->setMessages({{g, history}});
        const QString readPath = u"api/chats/%1/read"_s.arg(raw);
        s3.addFault({.method = "POST", .path = readPath, .times = 0, .status = status, .body = body});

        store->markRead(g);
        QCOMPARE(store->chats()[0].unread, std::optional<qint64>(0));
        QCOMPARE(store->reads().value(g).value(annId), IDCodec::encode(41, 3));
        QTRY_COMPARE(requests(s3, readPath, "POST"), 1);
        QCOMPARE(QJsonDocument::fromJson(bodies(s3, readPath)[0]).object().value(u"messageId"_s).toInteger(), 41);
        QTRY_COMPARE(store->lastReadSent().value(g), accepted ? IDCodec::encode(41, 3) : 0);
        settle();
        store->markRead(g);
        settle();
        QCOMPARE(requests(s3, readPath, "POST"), accepted ? 1 : 2);

        // Typing: one report per 1.5 s, with this installation's id.
        const QString typingPath = u"api/chats/%1/typing"_s.arg(raw);
        store->sendTyping(g);
        advance(1'000);
        store->sendTyping(g);
        QTRY_COMPARE(requests(s3, typingPath, "POST"), 1);
        QCOMPARE(QJsonDocument::fromJson(bodies(s3, typingPath)[0]).object().value(u"device"_s).toString(), u"D1"_s);
        advance(600);
        store->sendTyping(g);
        QTRY_COMPARE(requests(s3, typingPath, "POST"), 2);
    }

    // An extra server with a confirmed socket gets its reports there, in its own ids;
    // its events come in folded; the active frame reaches it while the primary is down.
    void extraServerSocketCarriesReportsAndEvents()
    {
        LocalServer::Options o;
        o.timeScale = 0;
        LocalServer s2(o);
        QVERIFY(s2.start(u"127.0.0.1"_s, 0).isEmpty());
        const qint64 ann2 = s2.addUser(u"ann"_s);
        const qint64 bob2 = s2.addUser(u"bob"_s);
        const qint64 raw = s2.createDirect(ann2, bob2);
        signIn();
        server->setRefuseUpgrades(401);
        ServerProfile p;
        p.serverId = 2;
        p.name = u"two"_s;
        p.url = s2.baseUrl().toString();
        store->setServerTokens({{2, s2.tokenFor(ann2)}});
        store->setServerMeId({{2, ann2}});
        store->setExtraServers({p});
        const qint64 g = IDCodec::encode(raw, 2);
        ChatSummary c;
        c.id = g;
        c.kind = u"direct"_s;
        c.members = {store->me().value()};
        store->setChats({c});
        store->ensureConnected();
        QTRY_VERIFY(store->extraWSConnected().value(2));
        QVERIFY(!store->wsConnected());

        const qint64 mid = s2.postMessage(raw, bob2, u"hello"_s).value(u"id"_s).toInteger();
        QTRY_COMPARE(store->chats()[0].unread, std::optional<qint64>(1));
        QCOMPARE(store->chats()[0].lastMessage->id, IDCodec::encode(mid, 2));

        store->sendTyping(g);
        store->markRead(g);
        QTRY_COMPARE(Frames::ofType(s2, u"read"_s).size(), 1);
        QCOMPARE(Frames::ofType(s2, u"read"_s)[0].value(u"chatId"_s).toInteger(), raw);
        QCOMPARE(Frames::ofType(s2, u"read"_s)[0].value(u"messageId"_s).toInteger(), mid);
        QCOMPARE(Frames::ofType(s2, u"typing"_s).size(), 1);
        QCOMPARE(Frames::ofType(s2, u"typing"_s)[0].value(u"chatId"_s).toInteger(), raw);
        QCOMPARE(store->lastReadSent().value(g), IDCodec::encode(mid, 2));

        const int actives = Frames::ofType(s2, u"active"_s).size();
        store->setAppActive(false);
        QTRY_COMPARE(Frames::ofType(s2, u"active"_s).size(), actives + 1);
        QCOMPARE(Frames::ofType(s2, u"active"_s).last().value(u"active"_s), QJsonValue(false));
    }

    // A REST read answer that arrives after the server was removed changes nothing.
    void lateReadAnswerAfterRemovalIsIgnored()
    {
        LocalServer::Options o;
        o.timeScale = 0;
        LocalServer s3(o);
        QVERIFY(s3.start(u"127.0.0.1"_s, 0).isEmpty());
        const qint64 ann3 = s3.addUser(u"ann"_s);
        const qint64 raw = s3.createDirect(ann3, s3.addUser(u"bob"_s));
        signIn();
        ServerProfile p;
        p.serverId = 3;
        p.name = u"three"_s;
        p.url = s3.baseUrl().toString();
        store->setServerTokens({{3, s3.tokenFor(ann3)}});
        store->setExtraServers({p});
        const qint64 g = IDCodec::encode(raw, 3);
        ChatSummary c;
        c.id = g;
        c.kind = u"direct"_s;
        Message last;
        last.id = IDCodec::encode(9, 3);
        last.chatId = g;
        c.lastMessage = last;
        store->setChats({c});
        const QString readPath = u"api/chats/%1/read"_s.arg(raw);
        s3.addFault({.method = "POST", .path = readPath, .status = 200, .body = "{}", .delayMs = 300});
        store->markRead(g);
        store->serverGeneration[3] += 1;  // removed while the report is under way
        QTRY_COMPARE(requests(s3, readPath, "POST"), 1);
        settle();
        QCOMPARE(store->lastReadSent().value(g), 0);
    }

    // A resynchronisation of more conversations than one turn reads leaves the store as
    // the same bootstrap read in one go would, a message that arrives while the last
    // messages are still being read included (it lands on a conversation not read yet).
    // A resynchronisation works its rebuild out in a worker and reads the last messages a
    // slice per turn; messages arriving meanwhile (while the rebuild is worked out, which
    // has it worked out again, or while the slices are read) end as if the same bootstrap
    // had been applied in one go and the messages after it.
    void slicedResyncMatchesOneShot_data()
    {
        QTest::addColumn<bool>("everyTurn");
        QTest::newRow("one message while the slices are read") << false;
        QTest::newRow("a message every turn until the commit") << true;
    }

    void slicedResyncMatchesOneShot()
    {
        QFETCH(bool, everyTurn);
        const qint64 agent = server->addUser(u"agent"_s, true);
        server->setAgentUser(agent);
        QList<qint64> chats, peers;
        for (int i = 0; i < 400; ++i) {
            const qint64 peer = server->addUser(u"peer%1"_s.arg(i));
            const qint64 chat = server->createDirect(annId, peer);
            if (i % 3 == 0)
                server->postMessage(chat, agent, u"done\nCCSEEN=%1"_s.arg(i + 1),
                                    {{u"meta"_s, QJsonObject{{u"model"_s, u"model-%1"_s.arg(i % 4)}}}});
            else
                server->postMessage(chat, peer, u"hello %1"_s.arg(i));
            chats.append(chat);
            peers.append(peer);
        }
        const qint64 oldest = chats.first();
        signIn();
        store->ensureConnected();
        QTRY_VERIFY(store->wsConnected());
        QTRY_COMPARE(store->chats().size(), 400);
        QTRY_VERIFY(!store->chatsSettling());
        settle();

        // The k-th message goes to the (k mod 10)-th oldest conversation, newer than
        // anything the server holds (a larger id, a later time): it moves its row to the top.
        QStringList sent;
        const auto message = [&](int k) {
            const int i = k % 10;
            return QString::fromUtf8(QJsonDocument(QJsonObject{
                {u"type"_s, u"message"_s},
                {u"message"_s, QJsonObject{{u"id"_s, 5'000'000 + k}, {u"chatId"_s, chats[i]}, {u"senderId"_s, peers[i]},
                                            {u"senderName"_s, u"peer%1"_s.arg(i)}, {u"text"_s, u"late news %1"_s.arg(k)},
                                            {u"createdAt"_s, server->clockMs() + 60'000 + k}}}}).toJson(QJsonDocument::Compact));
        };
        int turnsReading = 0;
        bool committed = false;
        QTimer turn;
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, store.get(), [&] {
            const bool reading = store->chatsSettling();
            committed = committed || reading;
            if (committed && !reading)
                return;
            if (reading)
                ++turnsReading;
            if (everyTurn ? !reading : reading && sent.isEmpty()) {
                if (reading && sent.isEmpty())
                    QVERIFY(store->visiblePreview().value(oldest).text != u"late news 0"_s);
                sent.append(message(int(sent.size())));
                store->handleEvent(sent.last());
            }
        });
        turn.start();
        QCoro::waitFor(store->resync());
        turn.stop();
        QVERIFY(!sent.isEmpty());
        QVERIFY(turnsReading >= 2);
        QCOMPARE(store->chats().first().id, chats[(sent.size() - 1) % 10]);

        // The same bootstrap read in one go by a store of its own, then the same messages.
        const Api client(server->baseUrl(), server->tokenFor(annId));
        BootstrapResponse reply = QCoro::waitFor(client.bootstrap());
        Store oneShot(fx->secrets, rec, rec);
        oneShot.setServerURLString(server->baseUrl().toString());
        oneShot.setToken(server->tokenFor(annId));
        oneShot.setMe(*store->me());
        oneShot.applyBootstrap(std::move(reply), client);
        QVERIFY(!oneShot.chatsSettling());
        for (const QString &event : std::as_const(sent))
            oneShot.handleEvent(event);

        QCOMPARE(store->chats().size(), oneShot.chats().size());
        for (qsizetype i = 0; i < oneShot.chats().size(); ++i)
            QVERIFY2(store->chats()[i] == oneShot.chats()[i], qPrintable(u"row %1"_s.arg(i)));
        QVERIFY(store->users() == oneShot.users());
        QVERIFY(store->visiblePreview() == oneShot.visiblePreview());
        QCOMPARE(store->visiblePreview().value(oldest).text, u"late news %1"_s.arg(((sent.size() - 1) / 10) * 10));
        QCOMPARE(store->userActivity(), oneShot.userActivity());
        QCOMPARE(store->ccModels(), oneShot.ccModels());
        QCOMPARE(store->ccSeenHighWater(), oneShot.ccSeenHighWater());
        QVERIFY(store->ccProcessedIds() == oneShot.ccProcessedIds());
        QCOMPARE(store->reads(), oneShot.reads());
        QCOMPARE(store->readAt(), oneShot.readAt());
        for (const ChatSummary &c : oneShot.chats())
            QVERIFY2(store->ccWorking(c.id) == oneShot.ccWorking(c.id), qPrintable(QString::number(c.id)));
        // The list shows what the store holds, row for row.
        store->chatListModel()->flush();
        QCOMPARE(store->chatListModel()->rowCount(), int(store->chats().size()));
        for (int row = 0; row < store->chatListModel()->rowCount(); ++row)
            QCOMPARE(store->chatListModel()->chatIdAt(row), store->chats()[row].id);
    }

    void buildPollOnePerCycle()
    {
        signIn();
        server->setRefuseUpgrades(401);
        for (int i = 0; i < 10; ++i)
            store->ensureConnected();
        server->addFault({.method = "GET", .path = u"api/builds"_s, .status = 200,
                          .body = R"({"builds":{"12":{"state":"building","percent":40},"abc":{"state":"x"}}})"});
        advance(3'999);
        settle();
        QCOMPARE(requests(*server, u"api/builds"_s), 0);
        advance(1);
        QTRY_COMPARE(store->builds().size(), 1);
        QCOMPARE(store->builds().value(12), (BuildStatus{u"building"_s, 40, {}}));
        const auto gen = store->buildClearGen().value(12);
        QSignalSpy changed(store.get(), &StoreState::buildsChanged);
        server->addFault({.method = "GET", .path = u"api/builds"_s, .status = 200,
                          .body = R"({"builds":{"12":{"state":"building","percent":40}}})"});
        advance(4'000);
        QTRY_COMPARE(store->buildClearGen().value(12), gen + 1);
        QCOMPARE(changed.size(), 0);
        server->addFault({.method = "GET", .path = u"api/builds"_s, .status = 500});
        advance(4'000);
        QTRY_COMPARE(requests(*server, u"api/builds"_s), 3);
        settle();
        QCOMPARE(store->builds().size(), 1);
        server->addFault({.method = "GET", .path = u"api/builds"_s, .status = 200,
                          .body = R"({"builds":{"07":{"state":"b"},"7":{"state":"a"}}})"});
        advance(4'000);
        QTRY_VERIFY(store->builds().contains(7));
        QCOMPARE(store->builds().size(), 1);
        QCOMPARE(store->builds().value(7).state, u"a"_s);
        QCOMPARE(requests(*server, u"api/builds"_s), 4);
        // Not in front: no request.
        store->setAppActive(false);
        advance(8'000);
        settle();
        QCOMPARE(requests(*server, u"api/builds"_s), 4);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeLink)
#include "tst_realtime_link.moc"
