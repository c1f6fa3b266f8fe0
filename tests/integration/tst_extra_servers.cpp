// Extra servers against local chat servers in this process: the sign-in ladder and
// its requests, the live link's lifecycle in virtual time, the typing sweep, the
// device-key upgrade with pins, pairing and the additions from the primary's lists.
#include "SignInTestKit.h"

#include "LocalServer.h"
#include "api/DeviceKey.h"
#include "api/NetSession.h"
#include "api/Pins.h"
#include "models/IDCodec.h"
#include "store/InstallationId.h"
#include "util/Timing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace SignInTest;
using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

QList<LocalServer::LogEntry> reqs(const LocalServer &s)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == u"request")
            out << e;
    return out;
}

// "METHOD path" of every request, in arrival order.
QStringList lines(const LocalServer &s)
{
    QStringList out;
    for (const auto &e : reqs(s))
        out << QString::fromLatin1(e.method) + u' ' + e.path;
    return out;
}

QList<LocalServer::LogEntry> reqs(const LocalServer &s, const QString &path, const QByteArray &method = "GET")
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : reqs(s))
        if (e.path == path && e.method == method)
            out << e;
    return out;
}

QJsonObject body(const LocalServer::LogEntry &e)
{
    return QJsonDocument::fromJson(e.body).object();
}

QList<QJsonObject> textFramesIn(const LocalServer &s)
{
    QList<QJsonObject> out;
    for (const auto &f : s.frameLog())
        if (f.dir == u"in" && f.opcode == 1)
            out << QJsonDocument::fromJson(f.payload).object();
    return out;
}

int pingsIn(const LocalServer &s)
{
    int n = 0;
    for (const auto &f : s.frameLog())
        if (f.dir == u"in" && f.opcode == 9)
            ++n;
    return n;
}

QString base(const LocalServer &s)
{
    return u"http://127.0.0.1:%1"_s.arg(s.port());
}

QString hostPort(const LocalServer &s)
{
    return u"127.0.0.1:%1"_s.arg(s.port());
}

ServerProfile profile(qint64 serverId, const QString &url)
{
    ServerProfile p;
    p.serverId = serverId;
    p.name = u"lab"_s;
    p.url = url;
    return p;
}

// Lets loopback traffic settle without moving the app's clock.
void letSettle()
{
    QTest::qWait(150);
}

} // namespace

class TstExtraServers : public QObject {
    Q_OBJECT

    std::unique_ptr<Timing> timing;
    std::unique_ptr<Installation> inst;
    std::unique_ptr<LocalServer> P, E1, E2, E3;
    std::unique_ptr<Store> s;
    qint64 annP = 0, annE1 = 0, bobE1 = 0, annE2 = 0;
    qint64 dmE1 = 0, groupE1 = 0, dmE2 = 0;

    static std::unique_ptr<LocalServer> server(bool tls, qint64 firstUser, qint64 firstChat, bool signup = true)
    {
        LocalServer::Options o;
        o.tls = tls;
        o.timeScale = 0;
        o.signup = signup;
        o.firstUserId = firstUser;
        o.firstChatId = firstChat;
        o.firstMessageId = firstChat * 100;
        auto srv = std::make_unique<LocalServer>(o);
        if (!srv->start(u"127.0.0.1"_s, 0).isEmpty())
            return nullptr;
        return srv;
    }

    void advance(qint64 msecs) { timing->advance(milliseconds(msecs)); }
    int upgrades(const LocalServer &srv) const { return reqs(srv, u"ws"_s).size(); }

    // Stores extra server 1 at E1's address with a working token.
    ServerProfile storeE1(std::optional<QString> token = std::nullopt)
    {
        const ServerProfile p = profile(1, base(*E1));
        s->setExtraServers({p});
        s->setServerTokens({{1, token.value_or(E1->tokenFor(annE1))}});
        return p;
    }

    // The device key, made once, and registered with `srv` for ann when asked.
    QString deviceKey(LocalServer *srv = nullptr, qint64 user = 0)
    {
        const auto pub = QCoro::waitFor(DeviceKey::publicKeyB64(inst->secrets));
        if (srv)
            QCoro::waitFor(Api(QUrl(base(*srv)), srv->tokenFor(user)).keyRegister(*pub, u"Mac"_s));
        return pub.value_or(QString());
    }

private slots:
    void init()
    {
        timing = std::make_unique<Timing>();
        timing->setVirtual(true);
        Timing::install(timing.get());
        inst = std::make_unique<Installation>();
        inst->defaults().setValue(u"deviceUUID"_s, u"D1"_s);
        resetInstallationIdForTesting();
        P = server(false, 5, 10001);
        E1 = server(false, 9, 30001);
        E2 = server(true, 20, 40001);
        E3 = server(false, 50, 50001, false);
        QVERIFY(P && E1 && E2 && E3);
        annP = P->addUser(u"ann"_s);
        annE1 = E1->addUser(u"ann"_s);
        bobE1 = E1->addUser(u"bob"_s);
        annE2 = E2->addUser(u"ann"_s);
        QCOMPARE(annP, 5);
        QCOMPARE(annE1, 9);
        dmE1 = E1->createDirect(annE1, bobE1);
        E1->postMessage(dmE1, bobE1, u"hello from E1"_s);
        groupE1 = E1->createGroup(u"Lab"_s, annE1, {bobE1});
        dmE2 = E2->createDirect(annE2, E2->addUser(u"cy"_s));
        s = inst->start();
        s->setServerURLString(base(*P));
        s->setToken(P->tokenFor(annP));
        User me;
        me.id = annP;
        me.username = u"ann"_s;
        s->setMe(me);
    }
    void cleanup()
    {
        s.reset();
        letSettle();
        P.reset();
        E1.reset();
        E2.reset();
        E3.reset();
        inst.reset();
        Timing::install(nullptr);
        timing.reset();
        Pins::setMismatchHook({});
        NetSession::dropCachedConnections();
    }

    // --- the sign-in ladder -------------------------------------------------------------

    // A working token: one bootstrap, then the fleet sites, the link and the identity.
    void ladderWorkingToken()
    {
        const QString good = E1->tokenFor(annE1);
        const ServerProfile p = storeE1(good);
        bool listedAtFleet = false;
        connect(E1.get(), &LocalServer::requestLogged, this, [&](const LocalServer::LogEntry &e) {
            if (e.event == u"request" && e.path == u"api/fleet/sites")
                listedAtFleet = s->chats().size() == 2;
        });
        E1->setPongMode(LocalServer::PongMode::Withhold);  // no follow-up bootstrap here
        E1->clearLogs();
        QCoro::waitFor(s->connectServer(p));
        QCOMPARE(s->serverAnswering().value(1), true);
        QTRY_COMPARE(reqs(*E1).size(), 4);
        // After the bootstrap, the fleet sites, the socket and the identity start together,
        // in any order.
        QStringList order = lines(*E1);
        QCOMPARE(order.value(0), u"GET api/bootstrap"_s);
        QCOMPARE(QSet<QString>(order.begin() + 1, order.end()),
                 (QSet<QString>{u"GET api/fleet/sites"_s, u"GET ws"_s, u"GET api/server-identity"_s}));
        const QList<LocalServer::LogEntry> log = reqs(*E1);
        auto entry = [&](const QString &path) {
            return *std::find_if(log.begin(), log.end(), [&](const auto &e) { return e.path == path; });
        };
        QCOMPARE(entry(u"api/bootstrap"_s).header("Authorization"), "Bearer " + good.toUtf8());
        QCOMPARE(entry(u"api/fleet/sites"_s).header("Authorization"), "Bearer " + good.toUtf8());
        QVERIFY(entry(u"ws"_s).target.startsWith("/ws?token=" + good.toUtf8() + "&device=Mac&app="));
        QVERIFY(entry(u"api/server-identity"_s).header("Authorization").isEmpty());
        QVERIFY(listedAtFleet);
        QVERIFY(s->chats().size() == 2);
        for (const auto &c : s->chats())
            QCOMPARE(IDCodec::serverId(c.id), 1);
    }

    // A refused token and a device key that the server knows: the key rung signs in.
    void ladderDeviceKeyRung()
    {
        const QString pub = deviceKey(E1.get(), annE1);
        const ServerProfile p = storeE1(u"stale"_s);
        E1->setRefuseUpgrades(503);
        E1->clearLogs();
        QCoro::waitFor(s->connectServer(p));
        QCOMPARE(s->serverAnswering().value(1), true);
        QTRY_VERIFY(!reqs(*E1, u"api/fleet/sites"_s).isEmpty());
        const QStringList seen = lines(*E1).mid(0, 4);
        QCOMPARE(seen, (QStringList{u"GET api/bootstrap"_s, u"POST api/key/challenge"_s, u"POST api/key/login"_s,
                                    u"GET api/bootstrap"_s}));
        const auto log = reqs(*E1);
        QCOMPARE(log[0].status, 401);
        QCOMPARE(body(log[1]).keys(), QStringList{u"pubkey"_s});
        QCOMPARE(body(log[1]).value(u"pubkey"_s).toString(), pub);
        QCOMPARE(body(log[2]).keys(), (QStringList{u"pubkey"_s, u"signature"_s}));
        const QString K = s->serverTokens().value(1);
        QVERIFY(!K.isEmpty() && K != u"stale"_s);
        QCOMPARE(log[3].header("Authorization"), "Bearer " + K.toUtf8());
        QCOMPARE(reqs(*E1, u"api/fleet/sites"_s)[0].header("Authorization"), "Bearer " + K.toUtf8());
        QVERIFY(inst->secrets->cached(u"serverTokens"_s).value_or(QString()).contains(K));
        QVERIFY(reqs(*E1, u"api/login"_s, "POST").isEmpty());
    }

    // No token and a refused name: one request, no device-key attempt.
    void ladderNameRefused()
    {
        deviceKey();
        const ServerProfile p = profile(1, base(*E3));
        s->setExtraServers({p});
        QCoro::waitFor(s->connectServer(p));
        QCOMPARE(lines(*E3), QStringList{u"POST api/login"_s});
        QCOMPARE(body(reqs(*E3)[0]), (QJsonObject{{u"username"_s, u"ann"_s}}));
        QCOMPARE(s->serverAnswering().value(1, true), false);
        QVERIFY(!s->serverTokens().contains(1));
    }

    // Every rung fails after the second name sign-in: that token stays.
    void ladderAllRungsFail()
    {
        deviceKey();  // known to the store, not to E1
        const ServerProfile p = storeE1(u"t0"_s);
        connect(E1.get(), &LocalServer::requestLogged, this, [&](const LocalServer::LogEntry &e) {
            if (e.event == u"request" && e.path == u"api/login")
                E1->addFault({.method = "GET", .path = u"api/bootstrap"_s, .status = 500, .body = R"({"error":"x"})"});
        });
        E1->clearLogs();
        QCoro::waitFor(s->connectServer(p));
        QCOMPARE(lines(*E1), (QStringList{u"GET api/bootstrap"_s, u"POST api/key/challenge"_s, u"POST api/login"_s,
                                          u"GET api/bootstrap"_s}));
        const auto log = reqs(*E1);
        QCOMPARE(log[1].status / 100, 4);
        QCOMPARE(log[3].status, 500);
        const QString t2 = s->serverTokens().value(1);
        QVERIFY(t2 != u"t0"_s);
        QCOMPARE(log[3].header("Authorization"), "Bearer " + t2.toUtf8());
        QCOMPARE(s->serverAnswering().value(1, true), false);
    }

    // Undecodable and HTML bodies fail their rung like an error status.
    void ladderBadBodies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("html") << QByteArray("<html>oops</html>");
        QTest::newRow("wrong shape") << QByteArray(R"({"me":1})");
    }
    void ladderBadBodies()
    {
        QFETCH(QByteArray, reply);
        const ServerProfile p = storeE1();
        E1->setRefuseUpgrades(503);
        E1->addFault({.method = "GET", .path = u"api/bootstrap"_s, .times = 1, .status = 200, .body = reply});
        QCoro::waitFor(s->connectServer(p));
        // The name rung signed in again and its bootstrap worked.
        QCOMPARE(s->serverAnswering().value(1), true);
        QCOMPARE(reqs(*E1, u"api/login"_s, "POST").size(), 1);
    }

    void ladderUnusableAddress()
    {
        const ServerProfile p = profile(1, u"  ///  "_s);
        s->setExtraServers({p});
        s->setServerTokens({{1, u"x"_s}});
        QCoro::waitFor(s->connectServer(p));
        letSettle();
        QVERIFY(!s->serverAnswering().contains(1));
        QCOMPARE(s->serverTokens().value(1), u"x"_s);
    }

    // A pinned address is spoken to over TLS only (the identity read aside).
    void ladderPinnedGoesOverTls()
    {
        deviceKey(E2.get(), annE2);
        E2->clearLogs();
        PinRegistry::shared().setPin(E2->fingerprint(), hostPort(*E2));
        const ServerProfile p = profile(1, base(*E2));
        s->setExtraServers({p});
        s->setServerTokens({{1, u"stale"_s}});
        E2->setRefuseUpgrades(503);
        QCoro::waitFor(s->connectServer(p));
        QCOMPARE(s->serverAnswering().value(1), true);
        QTRY_VERIFY(!reqs(*E2, u"api/server-identity"_s).isEmpty());
        QVERIFY(reqs(*E2).size() >= 5);
        for (const auto &e : reqs(*E2))
            if (e.path != u"api/server-identity")
                QVERIFY2(e.tls, qPrintable(e.path));
    }

    // --- the live link -------------------------------------------------------------------

    // Waits 1, 2, 4, 8, 15, 15 s; after a first pong the next failure waits 1 s; a receive
    // failure and a ping failure of one socket give one wait.
    void linkBackOff()
    {
        storeE1();
        QList<qint64> at;
        connect(E1.get(), &LocalServer::requestLogged, this, [&](const LocalServer::LogEntry &e) {
            if (e.event == u"request" && e.path == u"ws")
                at << timing->nowMs();
        });
        E1->setRefuseUpgrades(503);
        s->connectExtraWSIfNeeded(1);
        QTRY_COMPARE(upgrades(*E1), 1);
        int n = 1;
        for (const int wait : {1, 2, 4, 8, 15, 15}) {
            QTRY_VERIFY(s->extraReconnectScheduled().contains(1));
            advance(wait * 1000 - 1);
            letSettle();
            QCOMPARE(upgrades(*E1), n);
            advance(1);
            ++n;
            QTRY_COMPARE(upgrades(*E1), n);
        }
        QCOMPARE(s->extraReconnectDelay().value(1), 15.0);

        E1->setRefuseUpgrades(0);
        QTRY_VERIFY(s->extraReconnectScheduled().contains(1));
        advance(15'000);
        QTRY_VERIFY(s->extraWSConnected().value(1));
        QCOMPARE(s->extraReconnectDelay().value(1), 1.0);
        // The first pong's follow-up (bootstrap, then the identity read) ends before the clock moves.
        QTRY_COMPARE(reqs(*E1, u"api/server-identity"_s).size(), 1);
        letSettle();
        // A pong withheld and then the connection reset: the receive and the ping both fail.
        E1->setPongMode(LocalServer::PongMode::Withhold);
        advance(20'000);
        QTRY_COMPARE(pingsIn(*E1), 2);
        const int before = upgrades(*E1);
        E1->dropSockets(0);
        QTRY_VERIFY(!s->extraWSConnected().value(1));
        letSettle();
        QCOMPARE(s->extraReconnectDelay().value(1), 2.0);
        advance(999);
        letSettle();
        QCOMPARE(upgrades(*E1), before);
        advance(1);
        QTRY_COMPARE(upgrades(*E1), before + 1);
    }

    // A socket that never pongs is dropped at the ping deadline, then waits as usual.
    void linkWithoutPong()
    {
        storeE1();
        E1->setPongMode(LocalServer::PongMode::Withhold);
        s->connectExtraWSIfNeeded(1);
        s->connectExtraWSIfNeeded(1);
        QTRY_COMPARE(E1->socketCount(), 1);
        letSettle();
        s->connectExtraWSIfNeeded(1);
        QCOMPARE(upgrades(*E1), 1);
        QVERIFY(!s->extraWSConnected().value(1));
        advance(15'000);
        QTRY_VERIFY(s->extraReconnectScheduled().contains(1));
        QVERIFY(!s->extraWS().contains(1));
        advance(1'000);
        QTRY_COMPARE(upgrades(*E1), 2);
    }

    // The first pong: one active frame, the server's bootstrap again, the open
    // conversation refreshed, then a ping every 20 s.
    void linkFirstPong()
    {
        const ServerProfile p = storeE1();
        s->setSelectedChatId(IDCodec::encode(dmE1, 1));
        s->connectExtraWSIfNeeded(1);
        QTRY_VERIFY(s->extraWSConnected().value(1));
        const QString messages = u"api/chats/%1/messages"_s.arg(dmE1);
        QTRY_VERIFY(!reqs(*E1, messages).isEmpty());
        QList<QJsonObject> actives;
        for (const auto &o : textFramesIn(*E1))
            if (o.value(u"type"_s).toString() == u"active"_s)
                actives << o;
        QCOMPARE(actives, (QList<QJsonObject>{QJsonObject{{u"type"_s, u"active"_s}, {u"active"_s, true}}}));
        QCOMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 1);
        const QStringList order = lines(*E1);
        QVERIFY(order.indexOf(u"GET api/bootstrap"_s) < order.indexOf(u"GET "_s + messages));
        QVERIFY(reqs(*E1, messages)[0].target.contains("limit=50"));
        QCOMPARE(s->chats().size(), 2);
        // The bootstrap's own link request found the socket in place.
        QCOMPARE(upgrades(*E1), 1);
        const int pings = pingsIn(*E1);
        advance(19'999);
        letSettle();
        QCOMPARE(pingsIn(*E1), pings);
        advance(1);
        QTRY_COMPARE(pingsIn(*E1), pings + 1);
        letSettle();  // that ping's pong is read before the clock passes its deadline
        advance(20'000);
        QTRY_COMPARE(pingsIn(*E1), pings + 2);
        QVERIFY(s->extraWSConnected().value(1));
        Q_UNUSED(p);
    }

    // A start with a stored token opens the link first and its first pong reads the
    // bootstrap, once; the primary's resynchronisation leaves a server with a link alone;
    // a dropped link's reconnection reads it once more.
    void startReadsEachBootstrapOnce()
    {
        storeE1();
        QCoro::waitFor(s->connectExtraServers(false));
        QTRY_COMPARE(s->chats().size(), 2);
        QTRY_VERIFY(s->extraWSConnected().value(1));
        letSettle();
        QCOMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 1);
        QCOMPARE(upgrades(*E1), 1);
        const QStringList order = lines(*E1);
        QVERIFY(order.indexOf(u"GET ws"_s) < order.indexOf(u"GET api/bootstrap"_s));
        QCoro::waitFor(s->connectExtraServers(true));
        letSettle();
        QCOMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 1);

        E1->dropSockets(annE1);
        QTRY_VERIFY(!s->extraWSConnected().value(1, true));
        advance(1'000);
        QTRY_VERIFY(s->extraWSConnected().value(1));
        QTRY_COMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 2);
        letSettle();
        QCOMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 2);
        QCOMPARE(upgrades(*E1), 2);
    }

    // The primary's resynchronisation after a linked server's merge keeps that server's
    // users beside its own: the server's link is up, so nothing reads it again. A
    // restart has it so: both links come up at once and the extra one may answer first.
    void primaryResyncKeepsALinkedServersUsers()
    {
        storeE1();
        const qint64 dan = P->addUser(u"dan"_s);
        const qint64 bob = IDCodec::encode(bobE1, 1);
        const auto holds = [&](qint64 id) {
            return std::any_of(s->users().cbegin(), s->users().cend(), [id](const User &u) { return u.id == id; });
        };
        QCoro::waitFor(s->connectExtraServers(false));
        QTRY_VERIFY(s->extraWSConnected().value(1));
        QTRY_VERIFY(holds(bob));
        QCoro::waitFor(s->resync());
        QVERIFY(holds(dan));
        QVERIFY(holds(bob));
        letSettle();
        QCOMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 1);
    }

    // Without a stored token the name sign-in comes first; the link then opens with its
    // token and the first pong reads the bootstrap, once. A refused sign-in opens no link.
    void startWithoutATokenReadsTheBootstrapOnce()
    {
        s->setExtraServers({profile(1, base(*E1))});
        QCoro::waitFor(s->connectExtraServers(false));
        QTRY_COMPARE(s->chats().size(), 2);
        QTRY_VERIFY(s->extraWSConnected().value(1));
        letSettle();
        QCOMPARE(reqs(*E1, u"api/login"_s, "POST").size(), 1);
        QCOMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 1);
        QCOMPARE(upgrades(*E1), 1);
        const QStringList order = lines(*E1);
        QVERIFY(order.indexOf(u"GET ws"_s) < order.indexOf(u"GET api/bootstrap"_s));

        s->closeExtraWS(1);
        s->setServerTokens({});
        E1->clearLogs();
        E1->addFault({.method = "POST", .path = "api/login", .status = 500, .body = R"({"error":"down"})"});
        QCoro::waitFor(s->connectExtraServers(false));
        letSettle();
        QVERIFY(!s->serverAnswering().value(1, true));
        QCOMPARE(upgrades(*E1), 0);
        QVERIFY(reqs(*E1, u"api/bootstrap"_s).isEmpty());
    }

    // The link is refused at start: the sign-in ladder runs over REST, one bootstrap.
    void startOverARefusedLink()
    {
        storeE1();
        E1->setRefuseUpgrades(503);
        QCoro::waitFor(s->connectExtraServers(false));
        QCOMPARE(s->chats().size(), 2);
        QVERIFY(s->serverAnswering().value(1));
        letSettle();
        QCOMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 1);
    }

    // A pong that arrives after its socket was closed changes nothing.
    void linkLatePong()
    {
        storeE1();
        s->setExtraReconnectDelay({{1, 8.0}});
        E1->setPongMode(LocalServer::PongMode::Delay, 300);
        s->connectExtraWSIfNeeded(1);
        QTRY_COMPARE(pingsIn(*E1), 1);
        s->closeExtraWS(1);
        QTest::qWait(500);
        QCOMPARE(s->extraWSConnected().value(1, true), false);
        QCOMPARE(s->extraReconnectDelay().value(1), 8.0);
        QVERIFY(textFramesIn(*E1).isEmpty());
        QVERIFY(reqs(*E1, u"api/bootstrap"_s).isEmpty());
        QVERIFY(s->extraReconnectScheduled().isEmpty());
    }

    // Binary frames are events like text frames; bytes that are not UTF-8 are dropped.
    void linkBinaryFrames()
    {
        const ServerProfile p = storeE1();
        QCoro::waitFor(s->connectServer(p));
        QTRY_VERIFY(s->extraWSConnected().value(1));
        QTRY_COMPARE(reqs(*E1, u"api/bootstrap"_s).size(), 2);
        letSettle();
        const qint64 g = IDCodec::encode(dmE1, 1);
        const auto lastText = [&] {
            for (const auto &c : s->chats())
                if (c.id == g && c.lastMessage)
                    return c.lastMessage->text;
            return QString();
        };
        E1->setEventsAsBinary(true);
        E1->postMessage(dmE1, bobE1, u"binary hello"_s);
        QTRY_COMPARE(lastText(), u"binary hello"_s);
        E1->pushRaw(QByteArray("\xC3\x28"), 2);
        E1->setEventsAsBinary(false);
        E1->postMessage(dmE1, bobE1, u"text after"_s);
        QTRY_COMPARE(lastText(), u"text after"_s);
        QVERIFY(s->extraWSConnected().value(1));
    }

    // Removing the server while it waits to reconnect: nothing comes back.
    void removalDuringWait()
    {
        const ServerProfile p = storeE1();
        QCoro::waitFor(s->connectServer(p));
        const qint64 g = IDCodec::encode(dmE1, 1);
        s->setMessages({{g, {}}});
        QCOMPARE(s->chats().size(), 2);
        E1->setRefuseUpgrades(503);
        QTRY_VERIFY(s->extraReconnectScheduled().contains(1));
        s->startExtraPolling();
        s->removeServer(p);
        QTRY_COMPARE(reqs(*P, u"api/servers"_s, "DELETE").size(), 1);
        QCOMPARE(body(reqs(*P, u"api/servers"_s, "DELETE")[0]), (QJsonObject{{u"url"_s, base(*E1)}}));
        E1->clearLogs();
        advance(3'000);
        letSettle();
        QVERIFY(reqs(*E1).isEmpty());
        QVERIFY(!s->serverTokens().contains(1));
        QVERIFY(s->chats().isEmpty());
        QVERIFY(s->messages().isEmpty());
        QVERIFY(s->extraServers().isEmpty());
    }

    // --- held histories across a gap in the link ------------------------------------------

    // (raw id, text) of every message, oldest first: as the server holds them, and as the
    // store holds an extra server's conversation.
    static QList<QPair<qint64, QString>> onServer(const LocalServer &srv, qint64 chat)
    {
        QList<QPair<qint64, QString>> out;
        for (const auto &v : srv.messages(chat))
            out.append({v[u"id"_s].toInteger(), v[u"text"_s].toString()});
        return out;
    }
    QList<QPair<qint64, QString>> held(qint64 chat) const
    {
        QList<QPair<qint64, QString>> out;
        for (const auto &m : s->messages().value(IDCodec::encode(chat, 1)))
            out.append({IDCodec::decode(m.id).real, m.text});
        return out;
    }

    // Held histories of an extra server, older than the newest page, edited and deleted on
    // it while its link was down: the new socket reads the open one again over its whole
    // range, and the other one is read again when it is opened.
    void linkGapRepairsHeldHistories()
    {
        storeE1();
        E1->postMessage(groupE1, bobE1, u"first in Lab"_s);
        for (int i = 0; i < 60; ++i) {
            E1->postMessage(dmE1, bobE1, u"dm %1"_s.arg(i));
            E1->postMessage(groupE1, bobE1, u"lab %1"_s.arg(i));
        }
        const qint64 dm = IDCodec::encode(dmE1, 1), group = IDCodec::encode(groupE1, 1);
        s->setSelectedChatId(dm);
        s->connectExtraWSIfNeeded(1);
        QTRY_VERIFY(s->extraWSConnected().value(1));
        // Both histories held whole: the newest page, then the older one.
        for (const qint64 chat : {group, dm}) {
            QCoro::waitFor(s->openConversation(chat));
            QCoro::waitFor(s->loadOlder(chat));
        }
        QCOMPARE(held(dmE1), onServer(*E1, dmE1));
        QCOMPARE(held(groupE1), onServer(*E1, groupE1));
        QCOMPARE(held(dmE1).size(), 61);

        E1->dropSockets(0);
        QTRY_VERIFY(!s->extraWSConnected().value(1));
        // The reconnect waits for the virtual clock: these changes never reach the link.
        const Api bob(QUrl(base(*E1)), E1->tokenFor(bobE1));
        for (const qint64 chat : {dmE1, groupE1}) {
            const QList<QPair<qint64, QString>> before = onServer(*E1, chat);
            QCoro::waitFor(bob.edit(before[2].first, u"edited while away"_s));
            QCoro::waitFor(bob.deleteMessage(before[3].first));
            E1->postMessage(chat, bobE1, u"new while away"_s);
        }
        letSettle();
        QVERIFY(held(dmE1) != onServer(*E1, dmE1));

        advance(1000);
        QTRY_VERIFY(s->extraWSConnected().value(1));
        QTRY_COMPARE(held(dmE1), onServer(*E1, dmE1));
        QCOMPARE(held(dmE1)[2].second, u"edited while away"_s);
        QVERIFY(s->hasMore().contains(dm));

        // The other held history is repaired when it is opened.
        s->setSelectedChatId(group);
        QCoro::waitFor(s->openConversation(group));
        QCOMPARE(held(groupE1), onServer(*E1, groupE1));
        QCOMPARE(held(groupE1)[2].second, u"edited while away"_s);
    }

    // --- typing while the link is down ----------------------------------------------------

    void typingSweep()
    {
        const ServerProfile p = storeE1();
        E1->setRefuseUpgrades(503);
        QCoro::waitFor(s->connectServer(p));
        s->setServerMeId({{1, annE1}});
        const qint64 dm = IDCodec::encode(dmE1, 1), group = IDCodec::encode(groupE1, 1);
        const qint64 old = IDCodec::encode(77, 1);
        s->setTyping({{dm, {{old, timing->now().addSecs(-1)}}}, {group, {{old, timing->now()}}}});
        s->setSelectedChatId(group);
        E1->addFault({.method = "GET", .path = u"api/chats/%1/typing"_s.arg(dmE1), .status = 200,
                      .body = QJsonDocument(QJsonObject{{u"typing"_s, QJsonArray{
                          QJsonObject{{u"userId"_s, bobE1}, {u"username"_s, u"bob"_s}},
                          QJsonObject{{u"userId"_s, annE1}, {u"username"_s, u"ann"_s}},
                          QJsonObject{{u"userId"_s, bobE1}, {u"username"_s, u"bob"_s}}}}}).toJson()});
        QCoro::waitFor(s->sweepExtraTyping());
        const auto marks = s->typing().value(dm);
        QCOMPARE(marks.keys().size(), 2);
        QCOMPARE(marks.value(IDCodec::encode(bobE1, 1)), timing->now());
        QVERIFY(marks.contains(annP));  // the own account from another device
        QCOMPARE(s->typing().value(group).size(), 1);  // the open conversation is not swept
        QVERIFY(reqs(*E1, u"api/chats/%1/typing"_s.arg(groupE1)).isEmpty());
        QVERIFY(reqs(*E1, u"api/chats/%1/typing"_s.arg(dmE1))[0].target.contains("device=D1"));

        // A failed request leaves an empty entry.
        E1->addFault({.method = "GET", .path = u"api/chats/%1/typing"_s.arg(dmE1), .status = 500});
        QCoro::waitFor(s->sweepExtraTyping());
        QVERIFY(s->typing().contains(dm));
        QVERIFY(s->typing().value(dm).isEmpty());
    }

    // --- device-key upgrade and pins ---------------------------------------------------------

    void keyUpgradeAndPins()
    {
        const ServerProfile p = profile(1, base(*E2));
        const QString old = E2->tokenFor(annE2);
        s->setExtraServers({p});
        s->setServerTokens({{1, old}});
        E2->setRefuseUpgrades(503);
        const QString hp = hostPort(*E2), F1 = E2->fingerprint();
        QCoro::waitFor(s->connectServer(p));
        const QString flag = u"deviceKeyRegistered:"_s + hp;
        QTRY_VERIFY(inst->defaults().boolean(flag));
        const auto identity = reqs(*E2, u"api/server-identity"_s);
        const auto reg = reqs(*E2, u"api/key/register"_s, "POST");
        QCOMPARE(identity.size(), 1);
        QCOMPARE(reg.size(), 1);
        QVERIFY(!identity[0].tls);
        QVERIFY(identity[0].header("Authorization").isEmpty());
        QVERIFY(reg[0].tls);
        QCOMPARE(reg[0].header("Authorization"), "Bearer " + old.toUtf8());
        QCOMPARE(body(reg[0]).value(u"pubkey"_s).toString().size(), 88);
        QCOMPARE(body(reg[0]).value(u"label"_s).toString(), u"Mac"_s);
        QCOMPARE(PinRegistry::shared().pin(hp), std::optional<QString>(F1));
        QCOMPARE(inst->defaults().value(u"serverPins"_s).toMap().value(hp).toString(), F1);
        QCOMPARE(s->extraServers()[0].fingerprint, std::optional<QString>(F1));
        QCOMPARE(s->serverOS().value(1), u"linux"_s);
        const QString registered = s->serverTokens().value(1);
        QVERIFY(registered != old);

        // Again: the identity is read, nothing is registered.
        E2->clearLogs();
        QCoro::waitFor(s->connectServer(p));
        QTRY_COMPARE(reqs(*E2, u"api/server-identity"_s).size(), 1);
        letSettle();
        QVERIFY(reqs(*E2, u"api/key/register"_s, "POST").isEmpty());
        QCOMPARE(reqs(*E2, u"api/bootstrap"_s)[0].header("Authorization"), "Bearer " + registered.toUtf8());
        QVERIFY(reqs(*E2, u"api/bootstrap"_s)[0].tls);

        // The server's key changes: every TLS request fails on the pin.
        QStringList mismatch;
        Pins::setMismatchHook([&](const QString &line) { mismatch << line; });
        QVERIFY(E2->setTlsKey(u"p256-b"_s).isEmpty());
        NetSession::dropCachedConnections();
        E2->clearLogs();
        QCoro::waitFor(s->connectServer(p));
        letSettle();
        QVERIFY(mismatch.contains(Pins::mismatchLine(hp)));
        for (const auto &e : reqs(*E2))
            QVERIFY(!e.tls);
        QCOMPARE(s->serverAnswering().value(1, true), false);
        QCOMPARE(PinRegistry::shared().pin(hp), std::optional<QString>(F1));
        QCOMPARE(s->extraServers()[0].fingerprint, std::optional<QString>(F1));
    }

    void pinKeysWithoutPort()
    {
        QCOMPARE(PinRegistry::hostPort(QUrl(u"http://localhost"_s)), u"localhost:80"_s);
        QCOMPARE(PinRegistry::hostPort(*Store::normalizedServerURL(u"localhost"_s)), u"localhost:443"_s);
    }

    // --- pairing --------------------------------------------------------------------------

    void pairing()
    {
        const auto minted = QCoro::waitFor(Api(QUrl(base(*E2)), E2->tokenFor(annE2)).pairCode());
        const QString hp = hostPort(*E2);
        const auto payload = [&](const QString &code, const QString &fp) {
            return QString::fromUtf8(QJsonDocument(QJsonObject{{u"v"_s, 1}, {u"url"_s, base(*E2)},
                                                               {u"fp"_s, fp}, {u"code"_s, code}})
                                         .toJson(QJsonDocument::Compact));
        };
        E2->setRefuseUpgrades(503);

        // A different key already trusted for the address: refused before any request.
        PinRegistry::shared().setPin(u"other"_s, hp);
        E2->clearLogs();
        QVERIFY(!QCoro::waitFor(s->addServerPaired(payload(minted.code, E2->fingerprint()), u""_s, u"Lab"_s)));
        QVERIFY(reqs(*E2).isEmpty());
        QCOMPARE(PinRegistry::shared().pin(hp), std::optional<QString>(u"other"_s));
        PinRegistry::shared().removePin(hp);

        // A refused code leaves no pin behind.
        QVERIFY(!QCoro::waitFor(s->addServerPaired(payload(u"nope"_s, E2->fingerprint()), u""_s, u"Lab"_s)));
        QCOMPARE(reqs(*E2, u"api/pair"_s, "POST").size(), 1);
        QVERIFY(!PinRegistry::shared().pin(hp));
        QVERIFY(s->extraServers().isEmpty());

        // Neither a payload nor a code.
        QVERIFY(!QCoro::waitFor(s->addServerPaired(u"  \n"_s, base(*E2), u"Lab"_s)));

        E2->clearLogs();
        QVERIFY(QCoro::waitFor(s->addServerPaired(payload(minted.code, E2->fingerprint()), u"ignored"_s, u"Lab"_s)));
        QCOMPARE(s->extraServers().size(), 1);
        const ServerProfile p = s->extraServers()[0];
        QCOMPARE(p.name, u"Lab"_s);
        QCOMPARE(p.url, base(*E2));
        QCOMPARE(p.fingerprint, std::optional<QString>(E2->fingerprint()));
        QVERIFY(!s->serverTokens().value(p.serverId).isEmpty());
        QVERIFY(inst->defaults().boolean(u"deviceKeyRegistered:"_s + hp));
        QCOMPARE(PinRegistry::shared().pin(hp), std::optional<QString>(E2->fingerprint()));
        const auto pair = reqs(*E2, u"api/pair"_s, "POST");
        QCOMPARE(pair.size(), 1);
        QVERIFY(pair[0].tls);
        QCOMPARE(body(pair[0]).value(u"label"_s).toString(), u"Mac"_s);
        QCOMPARE(reqs(*E2, u"api/bootstrap"_s).size(), 1);
        QCOMPARE(s->serverAnswering().value(p.serverId), true);
    }

    // --- additions ----------------------------------------------------------------------------

    // Linked servers one at a time, in the background; the primary and stored ones skipped.
    void linkedServersOneAtATime()
    {
        E1->setRefuseUpgrades(503);
        s->setLastError(u"kept"_s);
        QStringList order;
        const auto track = [&](const QString &name) {
            return [&order, name](const LocalServer::LogEntry &e) {
                if (e.event == u"request" && e.path != u"api/server-identity" && e.path != u"api/fleet/sites" &&
                    e.path != u"ws")
                    order << name + u' ' + e.path;
            };
        };
        connect(E1.get(), &LocalServer::requestLogged, this, track(u"E1"_s));
        connect(E3.get(), &LocalServer::requestLogged, this, track(u"E3"_s));
        QCoro::waitFor(s->connectLinkedServers({base(*E1), u"   "_s, base(*P), base(*E3), base(*E1) + u"/"_s}));
        QCOMPARE(order, (QStringList{u"E1 api/login"_s, u"E1 api/bootstrap"_s, u"E3 api/login"_s}));
        QCOMPARE(s->extraServers().size(), 1);
        QCOMPARE(s->extraServers()[0].url, base(*E1));
        QCOMPARE(s->lastError(), std::optional<QString>(u"kept"_s));
        QVERIFY(reqs(*P, u"api/servers"_s, "POST").isEmpty());
        QCOMPARE(s->chats().size(), 2);
    }

    // Numbers are never reused; a pinned address is signed in to over TLS.
    void additionsByNameAndAddress()
    {
        E1->setRefuseUpgrades(503);
        E2->setRefuseUpgrades(503);
        QCoro::waitFor(s->addServerByName(QUrl(base(*E1)), u"ann"_s, false));
        QCOMPARE(s->extraServers().size(), 1);
        QCOMPARE(s->extraServers()[0].serverId, 1);
        QTRY_COMPARE(reqs(*P, u"api/servers"_s, "POST").size(), 1);
        s->removeServer(s->extraServers()[0]);

        PinRegistry::shared().setPin(E2->fingerprint(), hostPort(*E2));
        QCoro::waitFor(s->addServerByName(QUrl(base(*E2)), u"ann"_s, false));
        QCOMPARE(s->extraServers().size(), 1);
        QCOMPARE(s->extraServers()[0].serverId, 2);
        QVERIFY(reqs(*E2, u"api/login"_s, "POST")[0].tls);

        QVERIFY(!QCoro::waitFor(s->addServer(u"x"_s, u"  "_s)));
        QVERIFY(QCoro::waitFor(s->addServer(u""_s, base(*E1) + u"/"_s)));
        QCOMPARE(s->extraServers().size(), 2);
        QCOMPARE(s->extraServers()[1].serverId, 3);
        QCOMPARE(s->extraServers()[1].url, base(*E1) + u"/"_s);
        QCOMPARE(s->serverAnswering().value(3), true);
    }
};

QTEST_GUILESS_MAIN(TstExtraServers)
#include "tst_extra_servers.moc"
