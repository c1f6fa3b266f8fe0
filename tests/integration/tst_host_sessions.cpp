// Session commands against the local chat server and its simulated agent host:
// clearing the agent's context and delivering a queued prompt at once.
#include "HostTestKit.h"

#include <QTest>

using namespace HostTest;

class TstHostSessions : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        Timing::instance().ccReplyPolls = 75;
    }
    void cleanup()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // The local steps (numbers zeroed, floor raised to the newest id the store knows)
    // happen before the request; the host's context count goes back to 0.
    void clearContext()
    {
        Primary p;
        p.server->startAgentTurn(p.W, QStringLiteral("hello"));
        QTRY_VERIFY(turns(*p.server).contextTokens(p.W) > 0);
        p.store->setCcContextStats({{p.W, CCContextStat{1200, 800, 300, 100}}});
        // Loaded history ends at 500, the list's last message is 510.
        Message loaded;
        loaded.id = 500;
        loaded.chatId = p.W;
        p.store->mutateMessages([&](auto &all) { all[p.W] = {loaded}; });
        p.store->mutateChats([&](auto &list) {
            for (auto &c : list)
                if (c.id == p.W) {
                    Message last = loaded;
                    last.id = 510;
                    c.lastMessage = last;
                }
        });
        p.server->clearLogs();

        auto task = p.store->ccClearContext(p.W, std::nullopt);
        // Before the first suspension the local state is already written.
        QVERIFY(p.store->ccContextStats().value(p.W) == CCContextStat{});
        QCOMPARE(p.store->ccContextFloor().value(p.W), qint64(510));
        QVERIFY(p.inst.defaults().contains(QStringLiteral("ccContextStats")));
        QVERIFY(p.inst.defaults().contains(QStringLiteral("ccContextFloor")));
        QCoro::waitFor(std::move(task));

        const auto sent = controlRequests(*p.server);
        QCOMPARE(sent.size(), 1);
        const QJsonObject r = sent[0].request;
        QCOMPARE(r.value("op").toString(), QStringLiteral("clear"));
        QCOMPARE(r.value("chatId").toInteger(), p.W);
        QCOMPARE(r.value("name").toString(), QStringLiteral("ann"));
        QVERIFY(!r.contains("seed"));
        QCOMPARE(r.value("path").toString(), QString());
        QCOMPARE(turns(*p.server).contextTokens(p.W), qint64(0));

        // A floor above the clear point stays; already-zero numbers are not written
        // again; an empty seed sends no key, a real one is sent unchanged.
        p.store->setCcContextFloor({{p.W, 600}});
        p.inst.defaults().remove(QStringLiteral("ccContextStats"));
        p.inst.defaults().remove(QStringLiteral("ccContextFloor"));
        p.server->clearLogs();
        QCoro::waitFor(p.store->ccClearContext(p.W, QString()));
        QCoro::waitFor(p.store->ccClearContext(p.W, QStringLiteral("Résumé: a/b \"q\"")));
        QCOMPARE(p.store->ccContextFloor().value(p.W), qint64(600));
        QVERIFY(!p.inst.defaults().contains(QStringLiteral("ccContextStats")));
        QVERIFY(!p.inst.defaults().contains(QStringLiteral("ccContextFloor")));
        const auto again = controlRequests(*p.server);
        QCOMPARE(again.size(), 2);
        QVERIFY(!again[0].request.contains("seed"));
        QCOMPARE(again[1].request.value("seed").toString(), QStringLiteral("Résumé: a/b \"q\""));

        // Nothing loaded and no list entry: the floor is untouched, the numbers zeroed;
        // with the host silent the local effects stay.
        const qint64 unknown = 777777;
        p.store->setCcContextStats({{unknown, CCContextStat{5, 1, 1, 3}}});
        Timing::instance().ccReplyPolls = 2;
        p.server->setRunnerSwitch({.op = "clear", .mode = "never"});
        QCoro::waitFor(p.store->ccClearContext(unknown, std::nullopt));
        QVERIFY(p.store->ccContextStats().value(unknown) == CCContextStat{});
        QVERIFY(!p.store->ccContextFloor().contains(unknown));
    }

    // Without a signed-in user the name is empty (the carrier is already known).
    void clearWithoutUser()
    {
        Primary p;
        QCoro::waitFor(p.store->ccClearContext(p.W, std::nullopt));
        p.store->setMe(std::nullopt);
        QCoro::waitFor(p.store->ccClearContext(p.W, std::nullopt));
        const auto sent = controlRequests(*p.server);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].request.value("name").toString(), QStringLiteral("ann"));
        QVERIFY(sent[1].request.value("name").isString());
        QCOMPARE(sent[1].request.value("name").toString(), QString());
    }

    // "now" moves the named queued prompt to the front of its session's queue; an
    // unknown prompt is refused. On an extra server both ids go out raw.
    void sendNow()
    {
        Primary p(1.0);  // real pacing: the first turn still runs while the others queue
        p.server->startAgentTurn(p.W, QStringLiteral("first"), QStringLiteral("plain"));
        const qint64 p1 = p.server->postMessage(p.W, p.ann, QStringLiteral("second"))["id"].toInteger();
        const qint64 p2 = p.server->postMessage(p.W, p.ann, QStringLiteral("third"))["id"].toInteger();
        QCOMPARE(turns(*p.server).queuedPrompts(p.W), (QList<qint64>{p1, p2}));
        p.server->setRunnerSwitch({.op = "now", .delayMs = 0});

        QCoro::waitFor(p.store->ccSendNow(p.W, p2));
        QCOMPARE(turns(*p.server).queuedPrompts(p.W), (QList<qint64>{p2, p1}));
        auto sent = controlRequests(*p.server);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].request.value("op").toString(), QStringLiteral("now"));
        QCOMPARE(sent[0].request.value("chatId").toInteger(), p.W);
        QCOMPARE(sent[0].request.value("msgId").toInteger(), p2);

        // The host's answers, read directly: a prompt that is not queued is refused.
        const auto ok = QCoro::waitFor(p.store->ccRequest("now", "", {{"chatId", p.W}, {"msgId", p1}}));
        QVERIFY(ok);
        QCOMPARE(ok->value("ok"), QJsonValue(true));
        const auto refused = QCoro::waitFor(p.store->ccRequest("now", "", {{"chatId", p.W}, {"msgId", 42}}));
        QVERIFY(refused);
        QCOMPARE(refused->value("ok"), QJsonValue(false));
        QCOMPARE(refused->value("err").toString(), QStringLiteral("no such queued prompt"));
        turns(*p.server).stop(p.W);

        // An extra server: chatId and msgId as that server's own ids, posted into it.
        auto x = p.addExtra(2);
        const qint64 rawS = x.server->createDirect(x.ann, x.bot);
        const qint64 S = p.addExtraChat(x, rawS);
        const qint64 rawMsg = x.server->postMessage(rawS, x.bot, QStringLiteral("x"))["id"].toInteger();
        Timing::instance().ccReplyPolls = 3;
        QCoro::waitFor(p.store->ccSendNow(S, IDCodec::encode(rawMsg, 2)));
        sent = controlRequests(*x.server);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].carrier, rawS);
        QCOMPARE(sent[0].request.value("chatId").toInteger(), rawS);
        QCOMPARE(sent[0].request.value("msgId").toInteger(), rawMsg);
    }

    // A new folder is reported and listed next time.
    void createFolder()
    {
        Primary p;
        host(*p.server).makeFolder(QStringLiteral("/Users/ann/projects"));
        const auto made = QCoro::waitFor(
            p.store->ccCreateFolder(QStringLiteral("/Users/ann/projects"), QStringLiteral("shop2")));
        QCOMPARE(made, std::optional<QString>(QStringLiteral("/Users/ann/projects/shop2")));
        const auto sent = controlRequests(*p.server);
        QCOMPARE(sent.last().request.value("path").toString(), QStringLiteral("/Users/ann/projects"));
        QCOMPARE(sent.last().request.value("name").toString(), QStringLiteral("shop2"));
        const auto listing = QCoro::waitFor(p.store->ccListDirs(QStringLiteral("/Users/ann/projects")));
        QVERIFY(listing);
        QCOMPARE(listing->dirs.size(), 1);
        QCOMPARE(listing->dirs[0].path, QStringLiteral("/Users/ann/projects/shop2"));
        // A host error has no "path": none.
        QCOMPARE(QCoro::waitFor(p.store->ccCreateFolder(QStringLiteral("/nowhere"), QStringLiteral("x"))),
                 std::nullopt);
    }

    // A new session on an extra server: the permission is saved before that server's
    // bootstrap, and the call returns once the conversation is in the list.
    void createSessionExtra()
    {
        Primary p;
        auto x = p.addExtra(2);
        const qint64 carrier = x.server->createDirect(x.ann, x.bot);
        p.addExtraChat(x, carrier);
        host(*x.server).makeFolder(QStringLiteral("/home/dev/w"));

        bool savedBeforeBootstrap = false;
        std::optional<qint64> expected;
        connect(x.server.get(), &LocalServer::controlReplied, this, [&](qint64, const QString &) {
            // the "new" reply names the conversation the host made
            const QJsonArray all = x.server->messages(carrier);
            const auto reply = QJsonDocument::fromJson(
                all.last().toObject().value("text").toString().mid(kPrefix.size()).toUtf8()).object();
            if (reply.contains("chatId"))
                expected = IDCodec::encode(reply.value("chatId").toInteger(), 2);
        });
        connect(x.server.get(), &LocalServer::requestLogged, this, [&](const LocalServer::LogEntry &e) {
            if (e.event == QLatin1String("request") && e.path == QLatin1String("api/bootstrap") && expected)
                savedBeforeBootstrap = p.store->ccPermission(*expected) == Config::CCPermission::dangerous
                    && p.inst.defaults().value("ccPermissions").toByteArray().contains(QByteArray::number(*expected));
        });
        const auto id = QCoro::waitFor(
            p.store->ccCreateSession(QStringLiteral("/home/dev/w"), Config::CCPermission::dangerous, 2));
        disconnect(x.server.get(), nullptr, this, nullptr);
        QVERIFY(id);
        QCOMPARE(id, expected);
        QCOMPARE(IDCodec::serverId(*id), qint64(2));
        QVERIFY(savedBeforeBootstrap);
        QVERIFY(std::any_of(p.store->chats().cbegin(), p.store->chats().cend(),
                            [&](const ChatSummary &c) { return c.id == *id; }));
        const auto sent = controlRequests(*x.server);
        QCOMPARE(sent[0].request.value("op").toString(), QStringLiteral("new"));
        QCOMPARE(sent[0].request.value("perm").toString(), QStringLiteral("dangerous"));
        QCOMPARE(sent[0].request.value("path").toString(), QStringLiteral("/home/dev/w"));
        // The host knows the session's folder and access level.
        const auto &prefs = runner(*x.server).prefs(IDCodec::decode(*id).real);
        QCOMPARE(prefs.workdir, QStringLiteral("/home/dev/w"));
        QCOMPARE(prefs.perm, QStringLiteral("dangerous"));
    }

    // On the primary server the raw id comes back after the resync lists it; a
    // "chatId" that is no number gives none and stores nothing.
    void createSessionPrimary()
    {
        Primary p;
        host(*p.server).makeFolder(QStringLiteral("~/projects/webshop"));
        const auto id = QCoro::waitFor(
            p.store->ccCreateSession(QStringLiteral("/Users/ann/projects/webshop"), Config::CCPermission::ask));
        QVERIFY(id);
        QCOMPARE(IDCodec::serverId(*id), qint64(0));
        QVERIFY(std::any_of(p.store->chats().cbegin(), p.store->chats().cend(),
                            [&](const ChatSummary &c) { return c.id == *id; }));
        QCOMPARE(p.store->ccPermissions().value(*id), Config::CCPermission(Config::CCPermission::ask));

        const auto permissions = p.store->ccPermissions();
        p.server->setRunnerSwitch({.op = "new", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","chatId":"1234"})"});
        QCOMPARE(QCoro::waitFor(p.store->ccCreateSession(QStringLiteral("/Users/ann"), Config::CCPermission::dangerous)),
                 std::nullopt);
        QCOMPARE(p.store->ccPermissions(), permissions);
        // A number is taken whatever its form; from server 2 it is folded.
        QCOMPARE(IDCodec::encode(1234, 2), qint64(2199023256786));
    }
};

QTEST_GUILESS_MAIN(TstHostSessions)
#include "tst_host_sessions.moc"
