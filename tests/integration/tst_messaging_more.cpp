// More of conversation history and messaging against the local chat servers:
// the WebSocket echo of a sent message, forwarding to a person, forgetting an
// extra server, group roles and group operations across servers, Saved Messages,
// the voice send on an extra server, the transcription key, and an opening that
// looks past prompts still queued for the agent.
#include "MessagingTestKit.h"

#include "util/Timing.h"

#include <QTemporaryDir>
#include <QTest>

using namespace MessagingTest;

namespace {

// A conversation of extra server `server` as the store holds it.
ChatSummary extraChat(const Store &s, const LocalServer &server, qint64 raw, qint64 viewer, qint64 number)
{
    ChatSummary c = decode<ChatSummary>(server.chat(raw, viewer));
    s.remap(c, number);
    return c;
}

Message extraMessage(const Store &s, const QJsonObject &raw, qint64 number)
{
    Message m = decode<Message>(raw);
    s.remap(m, number);
    return m;
}

QJsonObject bodyOf(const LocalServer::LogEntry &e)
{
    return QJsonDocument::fromJson(e.body).object();
}

int countOf(const QList<qint64> &list, qint64 id)
{
    return int(list.count(id));
}

const QString crossServer = QStringLiteral("This message can't be forwarded to a conversation on another server");

} // namespace

class TstMessagingMore : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Timing::instance().ccReplyInterval = Timing::ms(5);
        Timing::instance().ccReplyPolls = 3;
    }

    // The server's own copy of a sent message arrives twice (reply and WebSocket
    // echo) in either order, while the agent answers: one copy each, in id order.
    void echoOfSentMessageLeavesOneCopy()
    {
        World w;
        const qint64 A = w.B->createDirect(w.U, w.bot);
        w.B->postMessage(A, w.U, QStringLiteral("a"));
        const auto onServer = [&] {
            QList<qint64> out;
            for (const auto &v : w.B->messages(A))
                out.append(v.toObject().value("id").toInteger());
            return out;
        };
        w.s->connectWS();
        QTRY_VERIFY(w.s->wsConnected());
        QTRY_COMPARE(ids(w.s->messages().value(A)), onServer());

        // The echoes and the agent's messages come at once, the replies a second later.
        auto slow = fault("POST", QStringLiteral("api/chats/%1/messages").arg(A), 0, {}, 1000);
        slow.times = 2;
        slow.after = true;
        w.B->addFault(slow);
        auto one = w.s->sendMessage(A, QStringLiteral("one"));
        auto two = w.s->sendMessage(A, QStringLiteral("two"));
        QVERIFY(w.s->ccOptimisticWorking().contains(A));
        const qint64 answer = w.B->postMessage(A, w.bot, QStringLiteral("answer")).value("id").toInteger();
        QTRY_VERIFY(ids(w.s->messages()[A]).contains(answer)
                    && ids(w.s->messages()[A]) == onServer() + QList<qint64>({-1, -2}));
        QVERIFY(!w.s->ccOptimisticWorking().contains(A));
        QCoro::waitFor(std::move(one));
        QCoro::waitFor(std::move(two));
        QTRY_COMPARE(ids(w.s->messages()[A]), onServer());
        for (const auto &m : w.s->messages()[A])
            QVERIFY(!m.isPending);

        // An echo that comes only after the reply (pushed again, with a later message
        // behind it: the socket delivers in order, so once that one is in, the echo was handled).
        QCoro::waitFor(w.s->sendMessage(A, QStringLiteral("three")));
        qint64 three = 0;
        for (const auto &m : w.s->messages()[A])
            if (m.text == QLatin1String("three"))
                three = m.id;
        QVERIFY(three > 0);
        w.B->pushEvent({{"type", "message"}, {"message", w.B->message(three)}}, w.U);
        const qint64 marker = w.B->postMessage(A, w.bot, QStringLiteral("after")).value("id").toInteger();
        QTRY_VERIFY(ids(w.s->messages()[A]).contains(marker));
        QCOMPARE(countOf(ids(w.s->messages()[A]), three), 1);
        QTRY_COMPARE(ids(w.s->messages()[A]), onServer());
    }

    void forwardToUser()
    {
        World w;
        w.joinExtra();
        const qint64 A = w.B->createDirect(w.U, w.bot);
        const QJsonObject note = w.B->postMessage(A, w.bot, QStringLiteral("note"));
        w.s->upsertChat(chatOf(*w.B, A, w.U, 0));
        const Message onPrimary = decode<Message>(note);

        // A person of the primary server.
        User carol;
        carol.id = w.B->addUser(QStringLiteral("carol"));
        carol.username = QStringLiteral("carol");
        const auto D = QCoro::waitFor(w.s->forward(onPrimary, carol));
        QVERIFY(D);
        const auto made = requests(*w.B, QStringLiteral("api/chats"), "POST");
        QCOMPARE(made.size(), 1);
        QCOMPARE(bodyOf(made[0]).value("userId").toInteger(), carol.id);
        const auto sent = requests(*w.B, QStringLiteral("api/chats/%1/forward").arg(*D), "POST");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(bodyOf(sent[0]).value("messageId").toInteger(), onPrimary.id);
        QCOMPARE(findChat(*w.s, *D)->lastMessage->text, QStringLiteral("note"));
        QVERIFY(findChat(*w.s, *D)->lastMessage->forwardedFrom);

        // A person of extra server 1, a message of that server: raw ids there, global ids back.
        const qint64 rawX = w.X->createDirect(w.xU, w.xAnn);
        const Message onExtra = extraMessage(*w.s, w.X->postMessage(rawX, w.xAnn, QStringLiteral("x note")), 1);
        User bob;
        const qint64 rawBob = w.X->addUser(QStringLiteral("bob"));
        bob.id = IDCodec::encode(rawBob, 1);
        bob.username = QStringLiteral("bob");
        const auto DX = QCoro::waitFor(w.s->forward(onExtra, bob));
        QVERIFY(DX);
        QCOMPARE(IDCodec::serverId(*DX), 1);
        const auto madeX = requests(*w.X, QStringLiteral("api/chats"), "POST");
        QCOMPARE(madeX.size(), 1);
        QCOMPARE(bodyOf(madeX[0]).value("userId").toInteger(), rawBob);
        const auto sentX = requests(*w.X, QStringLiteral("api/chats/%1/forward").arg(IDCodec::decode(*DX).real), "POST");
        QCOMPARE(sentX.size(), 1);
        QCOMPARE(bodyOf(sentX[0]).value("messageId").toInteger(), IDCodec::decode(onExtra.id).real);
        QCOMPARE(findChat(*w.s, *DX)->lastMessage->chatId, *DX);

        // A message of another server than the person's: nothing is forwarded.
        w.B->clearLogs();
        w.X->clearLogs();
        QCOMPARE(QCoro::waitFor(w.s->forward(onPrimary, bob)), std::nullopt);
        QCOMPARE(w.s->lastError(), std::optional<QString>(crossServer));
        for (const auto *s : {w.B.get(), w.X.get()})
            for (const auto &e : s->requestLog())
                QVERIFY(!e.path.endsWith(QLatin1String("/forward")));

        // No conversation with the person: nothing at all.
        w.B->addFault(fault("POST", QStringLiteral("api/chats"), 404, R"({"error":"no such user"})"));
        QCOMPARE(QCoro::waitFor(w.s->forward(onPrimary, carol)), std::nullopt);
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("no such user")));
        QVERIFY(requests(*w.B, QStringLiteral("api/chats/%1/forward").arg(*D), "POST").isEmpty());
    }

    // Deleting conversations, removing a server, and work of that server still in flight.
    void forgettingAnExtraServer()
    {
        World w;
        w.joinExtra();
        auto Y = server(1, 1);
        const qint64 yU = Y->addUser(QStringLiteral("youy"));
        const qint64 yAnn = Y->addUser(QStringLiteral("anny"));
        ServerProfile one = w.s->extraServers().first();
        ServerProfile two;
        two.serverId = 2;
        two.name = QStringLiteral("y");
        two.url = baseText(*Y);
        w.s->setServerTokens({{1, w.X->tokenFor(w.xU)}, {2, Y->tokenFor(yU)}});
        w.s->setServerMeId({{1, w.xU}, {2, yU}});
        w.s->setExtraServers({one, two});
        w.s->startExtraPolling();

        const qint64 x1 = w.X->createDirect(w.xU, w.xAnn);
        const qint64 x2 = w.X->createGroup(QStringLiteral("g"), w.xU, {w.xU, w.xAnn});
        const qint64 y1 = Y->createDirect(yU, yAnn);
        const qint64 P = w.B->createDirect(w.U, w.bot);
        const qint64 X1 = IDCodec::encode(x1, 1), X2 = IDCodec::encode(x2, 1), Y1 = IDCodec::encode(y1, 2);
        w.s->upsertChat(extraChat(*w.s, *w.X, x1, w.xU, 1));
        w.s->upsertChat(extraChat(*w.s, *w.X, x2, w.xU, 1));
        w.s->upsertChat(extraChat(*w.s, *Y, y1, yU, 2));
        w.s->upsertChat(chatOf(*w.B, P, w.U, 0));
        w.s->setMessages({{X1, {}}, {Y1, {}}, {P, {}}});
        w.s->setSelectedChatId(Y1);

        // Not the last conversation of server 1, or a primary one: the servers stay.
        QCoro::waitFor(w.s->deleteChat(X1));
        QCoro::waitFor(w.s->deleteChat(P));
        QCOMPARE(w.s->extraServers().size(), 2);
        QVERIFY(!findChat(*w.s, X1) && !findChat(*w.s, P));
        QCOMPARE(w.s->selectedChatId(), std::optional<qint64>(Y1));

        // An opening of X2 whose page comes after the removal of server 1 writes nothing.
        w.X->addFault(fault("GET", QStringLiteral("api/chats/%1/messages").arg(x2), 0, {}, 300));
        auto opening = w.s->openChat(X2);
        w.s->removeServer(one);
        QCOMPARE(w.s->extraServers(), QList<ServerProfile>{two});
        QCOMPARE(w.s->serverTokens().keys(), QList<qint64>{2});
        QVERIFY(!findChat(*w.s, X2));
        QVERIFY(w.s->apiFor(1) == std::nullopt);
        QCoro::waitFor(std::move(opening));
        settle();
        QVERIFY(!w.s->messages().contains(X2));
        QVERIFY(!w.s->hasMore().contains(X2));
        // The other server's conversation, history and selection are untouched.
        QVERIFY(findChat(*w.s, Y1));
        QVERIFY(w.s->messages().contains(Y1));
        QCOMPARE(w.s->selectedChatId(), std::optional<qint64>(Y1));
        QVERIFY(w.s->extraPollTask() && !w.s->extraPollTask()->cancelled);
        QTRY_COMPARE(requests(*w.B, QStringLiteral("api/servers"), "DELETE").size(), 1);

        // The last one, with no primary client: removed here only, and no tick runs any more.
        w.s->setServerURLString(QString());
        w.s->removeServer(two);
        QVERIFY(w.s->extraServers().isEmpty());
        QVERIFY(!findChat(*w.s, Y1) && !w.s->messages().contains(Y1));
        QVERIFY(w.s->extraPollTask()->cancelled);
        settle();
        QCOMPARE(requests(*w.B, QStringLiteral("api/servers"), "DELETE").size(), 1);
    }

    void groupRolesFromEveryServer()
    {
        World w;
        w.joinExtra();
        const qint64 P = w.B->createGroup(QStringLiteral("p"), w.U, {w.U, w.bot});
        const qint64 rawZ = w.X->createGroup(QStringLiteral("z"), w.xAnn, {w.xAnn, w.xU});
        const qint64 Z = IDCodec::encode(rawZ, 1);
        const qint64 ann = IDCodec::encode(w.xAnn, 1);
        const GroupRole owner(GroupRole::owner), user(GroupRole::user), admin(GroupRole::admin);

        QCoro::waitFor(w.s->loadGroupRoles());
        QCOMPARE(w.s->groupRole(P, w.U), owner);
        QCOMPARE(w.s->groupRole(P, w.bot), user);
        // Server 1's ids folded; the own account there is the user.
        QCOMPARE(w.s->groupRoles().value(Z).value(ann), owner);
        QCOMPARE(w.s->groupRoles().value(Z).value(w.U), user);
        QVERIFY(!w.s->canManageGroup(Z));
        QVERIFY(!w.s->groupRoles().contains(rawZ));

        // Server 1 does not answer: its entries stay, the primary's change shows.
        w.X->addFault(fault("GET", QStringLiteral("api/communities"), 500, R"({"error":"down"})"));
        QCoro::waitFor(w.s->setGroupRole(P, w.bot, admin));
        QCOMPARE(w.s->groupRole(P, w.bot), admin);
        QCOMPARE(w.s->groupRoles().value(Z).value(ann), owner);
        QCOMPARE(w.s->lastError(), std::nullopt);

        // A server that is gone loses its entries with the next load.
        w.s->removeServer(w.s->extraServers().first());
        QCoro::waitFor(w.s->loadGroupRoles());
        QVERIFY(!w.s->groupRoles().contains(Z));
        QVERIFY(w.s->groupRoles().contains(P));
    }

    void groupOperationsOnExtraServer()
    {
        World w;
        w.joinExtra();
        const qint64 rawBob = w.X->addUser(QStringLiteral("bob"));
        const qint64 rawZ = w.X->createGroup(QStringLiteral("z"), w.xU, {w.xU, w.xAnn});
        const qint64 Z = IDCodec::encode(rawZ, 1);
        w.s->upsertChat(extraChat(*w.s, *w.X, rawZ, w.xU, 1));
        const QString members = QStringLiteral("api/chats/%1/members").arg(rawZ);

        // Only users of the conversation's server are sent, with their ids there.
        QCoro::waitFor(w.s->addGroupMembers(Z, {IDCodec::encode(rawBob, 1), w.bot}));
        auto posts = requests(*w.X, members, "POST");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(bodyOf(posts[0]).value("user_ids").toArray(), QJsonArray{rawBob});
        const auto folded = findChat(*w.s, Z)->members;
        QVERIFY(std::any_of(folded.begin(), folded.end(), [&](const User &u) { return u.id == IDCodec::encode(rawBob, 1); }));
        QVERIFY(!findChat(*w.s, rawZ));
        // None of its server: no request. A refusal reports the server's text.
        QCoro::waitFor(w.s->addGroupMembers(Z, {w.bot}));
        QCOMPARE(requests(*w.X, members, "POST").size(), 1);
        w.X->addFault(fault("POST", members, 403, R"({"error":"no"})"));
        QCoro::waitFor(w.s->addGroupMembers(Z, {IDCodec::encode(w.xAnn, 1)}));
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("no")));
        w.s->setLastError(std::nullopt);

        // The agent switch goes to the conversation's server.
        QCoro::waitFor(w.s->setTovakAgent(Z, true));
        const auto patches = requests(*w.X, QStringLiteral("api/chats/%1").arg(rawZ), "PATCH");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(bodyOf(patches[0]), (QJsonObject{{"tovakAgent", true}}));
        QVERIFY(findChat(*w.s, Z)->tovakAgent);
        QVERIFY(!findChat(*w.s, rawZ));
        w.X->addFault(fault("PATCH", QStringLiteral("api/chats/%1").arg(rawZ), 500, R"({"error":"stuck"})"));
        QCoro::waitFor(w.s->setTovakAgent(Z, false));
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("stuck")));
        QVERIFY(findChat(*w.s, Z)->tovakAgent);
    }

    void savedMessages()
    {
        World w;
        w.joinExtra();
        // The user's one-member conversation on an extra server is not the Saved Messages.
        const qint64 rawSelf = w.X->createDirect(w.xU, w.xU);
        w.s->upsertChat(extraChat(*w.s, *w.X, rawSelf, w.xU, 1));

        QCoro::waitFor(w.s->openSavedMessages());
        const auto made = requests(*w.B, QStringLiteral("api/chats"), "POST");
        QCOMPARE(made.size(), 1);
        QCOMPARE(bodyOf(made[0]), (QJsonObject{{"kind", "direct"}, {"userId", w.U}}));
        const auto saved = w.s->savedChatId();
        QVERIFY(saved && IDCodec::serverId(*saved) == 0);
        QCOMPARE(w.s->selectedChatId(), saved);

        // Found the next time, without a request.
        w.s->setSelectedChatId(std::nullopt);
        QCoro::waitFor(w.s->openSavedMessages());
        QCOMPARE(requests(*w.B, QStringLiteral("api/chats"), "POST").size(), 1);
        QCOMPARE(w.s->selectedChatId(), saved);

        // Missing and refused.
        w.s->removeChat(*saved);
        w.B->addFault(fault("POST", QStringLiteral("api/chats"), 500, R"({"error":"down"})"));
        QCoro::waitFor(w.s->openSavedMessages());
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("down")));
        QCOMPARE(w.s->selectedChatId(), std::nullopt);
    }

    // On an extra server: upload, transcript, then the refresh burst, then the stop.
    void voiceOnExtraServerRefreshesBeforeStop()
    {
        World w;
        w.joinExtra();
        const qint64 xBot = w.X->addUser(QStringLiteral("xbot"), true);
        const qint64 raw = w.X->createDirect(w.xU, xBot);
        const qint64 X = IDCodec::encode(raw, 1);
        w.s->upsertChat(extraChat(*w.s, *w.X, raw, w.xU, 1));
        w.s->setMessages({{X, {}}});
        w.s->setSelectedChatId(X);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("v.m4a")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("m4a");
        f.close();

        QCoro::waitFor(w.s->sendVoiceMessage(X, "m4a", QUrl::fromLocalFile(f.fileName()), QStringLiteral(" hi "),
                                             TranscriptionEngine::apple, true));
        w.s->setSelectedChatId(std::nullopt);  // ends the burst
        QVERIFY(!QFile::exists(f.fileName()));
        const qint64 rawVoice = IDCodec::decode(w.s->messages()[X].first().id).real;
        const QString page = QStringLiteral("api/chats/%1/messages").arg(raw);
        QStringList order;
        for (const auto &e : w.X->requestLog()) {
            if (e.event != QLatin1String("request"))
                continue;
            if (e.method == "POST" && e.path == QStringLiteral("api/chats/%1/media").arg(raw))
                order << "upload";
            else if (e.method == "POST" && e.path == QStringLiteral("api/messages/%1/transcript").arg(rawVoice))
                order << "transcript";
            else if (e.method == "GET" && e.path == page && !order.contains("refresh"))
                order << "refresh";
            else if (e.method == "POST" && e.path == page && e.body.contains("CCCTL"))
                order << "stop";
        }
        QCOMPARE(order, (QStringList{"upload", "transcript", "refresh", "stop"}));
        QCOMPARE(bodyOf(requests(*w.X, QStringLiteral("api/messages/%1/transcript").arg(rawVoice), "POST")[0])
                     .value("transcript").toString(), QStringLiteral("hi"));
    }

    void transcriptionKeys()
    {
        World w;
        const QString keys = QStringLiteral("api/admin/transcription-keys");
        w.s->setLastError(QStringLiteral("earlier"));
        const auto cleared = QCoro::waitFor(w.s->saveTranscriptionKeys(QString()));
        QCOMPARE(cleared, (QMap<QString, bool>{{"openai", false}}));
        QCOMPARE(bodyOf(requests(*w.B, keys, "POST").last()), QJsonObject());
        QCOMPARE(requests(*w.B, QStringLiteral("api/bootstrap")).size(), 1);
        QCOMPARE(w.s->lastError(), std::nullopt);

        const auto set = QCoro::waitFor(w.s->saveTranscriptionKeys(QStringLiteral("sk-1+2&3")));
        QCOMPARE(set, (QMap<QString, bool>{{"openai", true}}));
        QCOMPARE(bodyOf(requests(*w.B, keys, "POST").last()), (QJsonObject{{"openai", "sk-1+2&3"}}));
        QCOMPARE(QCoro::waitFor(w.s->transcriptionKeyStatus()), set);

        w.B->addFault(fault("POST", keys, 500, R"({"error":"boom"})"));
        QVERIFY(QCoro::waitFor(w.s->saveTranscriptionKeys(QStringLiteral("sk-2"))).isEmpty());
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("boom")));
        QCOMPARE(requests(*w.B, QStringLiteral("api/bootstrap")).size(), 2);
    }

    // A newest page of prompts still queued for the agent shows nothing: older pages follow.
    void openingLooksPastQueuedPrompts()
    {
        World w;
        // (a plain user as the agent: the local server's own agent stays out of it)
        const qint64 agent = w.B->addUser(QStringLiteral("helper"));
        const qint64 A = w.B->createDirect(w.U, agent);
        for (int i = 0; i < 10; ++i)
            w.B->postMessage(A, agent, QStringLiteral("r%1").arg(i));
        for (int i = 0; i < 50; ++i)
            w.B->postMessage(A, w.U, QStringLiteral("p%1").arg(i));
        const QJsonObject meta{{"working", true}, {"seen", 10}};
        w.B->postMessage(A, agent, QStringLiteral("💭 Claude is working…"), {{"meta", meta}});
        w.s->upsertChat(chatOf(*w.B, A, w.U, 0));

        QCoro::waitFor(w.s->openChat(A));
        QStringList targets;
        for (const auto &e : requests(*w.B, QStringLiteral("api/chats/%1/messages").arg(A)))
            targets << QString::fromUtf8(e.target.mid(e.target.indexOf('?') + 1));
        QCOMPARE(targets, (QStringList{"limit=50", "limit=50&before=12"}));
        QCOMPARE(ids(w.s->messages()[A]), range(1, 61));
        QCOMPARE(w.s->backloggedMessages(A).size(), 50);
        QCOMPARE(w.s->visibleMessageCount(A), 10);
    }

    // sendMedia tells its caller whether the server stored the message.
    void sendMediaResult()
    {
        World w;
        const qint64 A = w.B->createDirect(w.U, w.bot);
        w.s->upsertChat(chatOf(*w.B, A, w.U, 0));
        w.s->setMessages({{A, {}}});
        auto full = fault("POST", QStringLiteral("api/chats/%1/media").arg(A), 500, R"({"error":"disk full"})");
        w.B->addFault(full);
        QVERIFY(!QCoro::waitFor(w.s->sendMedia(A, QByteArray("jpg"), QStringLiteral("image"), QStringLiteral("jpg"),
                                               QStringLiteral("x"), 1, 1)));
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("disk full")));
        QVERIFY(w.s->messages()[A].isEmpty());
        QVERIFY(QCoro::waitFor(w.s->sendMedia(A, QByteArray("jpg"), QStringLiteral("image"), QStringLiteral("jpg"),
                                              QStringLiteral("x"), 1, 1)));
        QCOMPARE(w.s->messages()[A].size(), 1);
        QVERIFY(!w.s->lastError());
    }
};

QTEST_GUILESS_MAIN(TstMessagingMore)
#include "tst_messaging_more.moc"
