// Extra servers inside the store: user ids across servers, the clean-up of control
// messages reported as last messages, and the merge of an extra server's bootstrap.
#include "SignInTestKit.h"

#include "models/IDCodec.h"
#include "store/ChatListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace SignInTest;

namespace {

constexpr qint64 kS = 3;  // the extra server of these tests

qint64 g(qint64 raw, qint64 server = kS)
{
    return IDCodec::encode(raw, server);
}

User user(qint64 id, const QString &name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

Message message(qint64 id, qint64 chatId, qint64 sender, qint64 at, const QString &text = QStringLiteral("hi"))
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = sender;
    m.senderName = QStringLiteral("x");
    m.text = text;
    m.createdAt = at;
    return m;
}

Message control(qint64 id, qint64 chatId, qint64 at)
{
    return message(id, chatId, 1, at, QStringLiteral("\x02" "CCCTL {}"));
}

ChatSummary chat(qint64 id, qint64 createdAt, std::optional<Message> last = std::nullopt,
                 std::optional<qint64> unread = std::nullopt)
{
    ChatSummary c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.createdAt = createdAt;
    c.lastMessage = std::move(last);
    c.unread = unread;
    return c;
}

QList<qint64> ids(const QList<ChatSummary> &l)
{
    QList<qint64> out;
    for (const auto &c : l)
        out.append(c.id);
    return out;
}

// A store signed in as user 5 with extra server 3 stored (its address answers nothing).
std::unique_ptr<Store> started(Installation &inst)
{
    auto s = inst.start();
    s->setServerURLString(QStringLiteral("http://127.0.0.1:1"));
    s->setMe(user(5, QStringLiteral("ann")));
    ServerProfile p;
    p.serverId = kS;
    p.name = QStringLiteral("lab");
    p.url = QStringLiteral("http://127.0.0.1:1");
    s->setExtraServers({p});
    return s;
}

} // namespace

class TstExtraMerge : public QObject {
    Q_OBJECT
private slots:
    // mapUserId and unmapUserId, with and without the own account's id on the server.
    void idMapping_data()
    {
        QTest::addColumn<bool>("haveMe");       // own user 5 known
        QTest::addColumn<qint64>("serverMe");   // own raw id on server 3, -1: none
        QTest::addColumn<qint64>("server");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<qint64>("mapped");
        QTest::addColumn<qint64>("global");
        QTest::addColumn<qint64>("unmapped");

        const qint64 own3 = g(9);
        QTest::newRow("primary") << true << qint64(9) << qint64(0) << qint64(42) << qint64(42) << qint64(42) << qint64(42);
        QTest::newRow("folded") << true << qint64(9) << kS << qint64(42) << g(42) << g(42) << qint64(42);
        QTest::newRow("own account") << true << qint64(9) << kS << qint64(9) << qint64(5) << qint64(5) << qint64(9);
        QTest::newRow("own id unknown yet") << true << qint64(-1) << kS << qint64(9) << own3 << qint64(5) << qint64(5);
        QTest::newRow("no own user") << false << qint64(9) << kS << qint64(9) << own3 << qint64(5) << qint64(5);
        // A negative id is not folded; unfolding keeps only its low 40 bits.
        QTest::newRow("negative") << true << qint64(9) << kS << qint64(-4) << qint64(-4) << qint64(-4)
                                  << (qint64(1) << 40) - 4;
        // The server part of an id is not compared with the server given.
        QTest::newRow("other server's id") << true << qint64(9) << qint64(4) << qint64(42) << g(42, 4) << g(42, 3)
                                           << qint64(42);
    }
    void idMapping()
    {
        QFETCH(bool, haveMe);
        QFETCH(qint64, serverMe);
        QFETCH(qint64, server);
        QFETCH(qint64, raw);
        QFETCH(qint64, mapped);
        QFETCH(qint64, global);
        QFETCH(qint64, unmapped);
        Installation inst;
        auto s = inst.start();
        if (haveMe)
            s->setMe(user(5, QStringLiteral("ann")));
        if (serverMe >= 0)
            s->setServerMeId({{kS, serverMe}, {4, serverMe}});
        QCOMPARE(s->mapUserId(raw, server), mapped);
        QCOMPARE(s->unmapUserId(global, server), unmapped);
    }

    void sanitizeLastMessages()
    {
        Installation inst;
        auto s = started(inst);
        const qint64 a = g(1001), b = g(1002), c = g(1003), d = g(1004);
        // a: history ends with a pending message after an ordinary one.
        // b: only control messages loaded; the stored summary's ordinary last message is used.
        // c: nothing loaded, the stored summary's last message is a control message too.
        // d: nothing loaded or stored.
        s->setMessages({{a, {message(g(10), a, 1, 10), control(g(11), a, 11), message(-1, a, 5, 12)}},
                        {b, {control(g(20), b, 20)}}});
        s->setChats({chat(b, 1, message(g(19), b, 1, 19)), chat(c, 1, control(g(30), c, 30))});
        QList<ChatSummary> list{chat(a, 1, control(g(12), a, 13)), chat(b, 1, control(g(21), b, 21)),
                                chat(c, 1, control(g(31), c, 31)), chat(d, 1, control(g(40), d, 40)),
                                chat(g(1005), 1)};
        s->sanitizeLastMessages(list);
        QCOMPARE(list[0].lastMessage->id, g(10));
        QCOMPARE(list[1].lastMessage->id, g(19));
        QCOMPARE(list[2].lastMessage->id, g(31));
        QCOMPARE(list[3].lastMessage->id, g(40));
        QVERIFY(!list[4].lastMessage);
    }

    // Every step of a merge that brings conversations.
    void mergeAppliesEveryStep()
    {
        Installation inst;
        auto s = started(inst);
        auto *model = s->chatListModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const qint64 kept = g(2001), gone = g(2002), fresh = g(2003), open = g(2004), quiet = g(2005);
        const qint64 p1 = 11, p2 = 12;  // the primary server's conversations

        s->setUsers({user(7, QStringLiteral("primary")), user(g(4), QStringLiteral("bob-old")),
                     user(g(6), QStringLiteral("left"))});
        s->setServerClaudeEmail({{kS, QStringLiteral("before@example.com")}});
        // kept: the store holds a newer last message (from the link) than the reply.
        s->setChats({chat(p1, 500), chat(kept, 1, message(g(90), kept, g(4), 400), 2),
                     chat(gone, 1, message(g(80), gone, g(4), 300)), chat(p2, 100),
                     chat(open, 1, message(g(70), open, g(4), 50), 5)});
        s->setMessages({{open, {message(g(70), open, g(4), 50)}}});
        s->setSelectedChatId(open);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);

        BootstrapResponse r;
        r.me = user(9, QStringLiteral("ann"));
        r.users = {user(9, QStringLiteral("ann")), user(4, QStringLiteral("bob")), user(8, QStringLiteral("new"))};
        r.botIds = QList<qint64>{8};
        ClaudeHost host;
        ClaudeUsage usage;
        usage.email = QString();
        usage.fiveHour = ClaudeUsageWindow{};
        usage.fiveHour->utilization = 12;
        host.usage = usage;
        r.claudeHost = host;
        r.chats = {chat(2001, 1, message(85, 2001, 4, 350), 1), chat(2003, 1, message(95, 2003, 9, 600)),
                   chat(2004, 1, message(70, 2004, 4, 50), 5), chat(2005, 1, message(97, 2005, 8, 200))};
        s->mergeExtraBootstrap(kS, r);

        QCOMPARE(s->serverMeId().value(kS), 9);
        // Users: replaced in place, appended, none removed, the own account skipped.
        QCOMPARE(s->users().size(), 4);
        QCOMPARE(s->users()[1].username, QStringLiteral("bob"));
        QCOMPARE(s->users()[2].username, QStringLiteral("left"));
        QCOMPARE(s->users()[3].id, g(8));
        QVERIFY(s->extraBotIds().contains(g(8)));
        QCOMPARE(s->serverClaudeUsage().value(kS).fiveHour->utilization, std::optional<double>(12));
        QCOMPARE(s->serverClaudeEmail().value(kS), QStringLiteral("before@example.com"));

        // Conversations of the server replaced, the whole list sorted newest first.
        QCOMPARE(ids(s->chats()), (QList<qint64>{fresh, p1, kept, quiet, p2, open}));
        QCOMPARE(s->chats()[2].lastMessage->id, g(90));  // the stored newer message stays
        QCOMPARE(s->chats()[0].lastMessage->senderId, 5);  // the own account is the own user
        QCOMPARE(s->chats()[5].unread, std::optional<qint64>(0));
        QCOMPARE(s->reads().value(open).value(5), g(70));  // marked read at the end
        // Human activity only for the human last messages.
        QCOMPARE(s->userActivity().value(fresh), 600);
        QVERIFY(!s->userActivity().contains(quiet));
        QCOMPARE(s->visiblePreview().value(fresh).id, g(95));
        model->flush();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model->rowCount(), s->chats().size());
        for (int i = 0; i < model->rowCount(); ++i)
            QCOMPARE(model->data(model->index(i), ChatListModel::ChatIdRole).toLongLong(), s->chats()[i].id);
    }

    // A reply that lists no conversations never empties the server's conversations.
    void emptyReplyKeepsConversations()
    {
        Installation inst;
        auto s = started(inst);
        const qint64 a = g(3001);
        const QList<ChatSummary> before{chat(a, 1, message(g(5), a, g(4), 10), 4), chat(1, 5)};
        s->setChats(before);
        s->setSelectedChatId(a);
        BootstrapResponse r;
        r.me = user(9, QStringLiteral("ann"));
        r.users = {user(4, QStringLiteral("bob"))};
        r.botIds = QList<qint64>{6};
        s->mergeExtraBootstrap(kS, r);
        QCOMPARE(s->chats(), before);
        QCOMPARE(s->serverMeId().value(kS), 9);
        QCOMPARE(s->users().size(), 1);
        QVERIFY(s->extraBotIds().contains(g(6)));

        // With none of the server's conversations stored, the list is re-sorted.
        s->setChats({chat(1, 5), chat(2, 9)});
        s->mergeExtraBootstrap(kS, r);
        QCOMPARE(ids(s->chats()), (QList<qint64>{2, 1}));
    }

    // The newer last message: by creation time when the ids differ, the reply's on equal ids.
    void newerLastMessage_data()
    {
        QTest::addColumn<qint64>("storedId");
        QTest::addColumn<qint64>("storedAt");
        QTest::addColumn<bool>("replyHasLast");
        QTest::addColumn<qint64>("expectedId");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("stored newer") << g(6) << qint64(300) << true << g(6) << QStringLiteral("stored");
        QTest::newRow("stored older") << g(4) << qint64(100) << true << g(5) << QStringLiteral("reply");
        QTest::newRow("equal times") << g(4) << qint64(200) << true << g(5) << QStringLiteral("reply");
        QTest::newRow("same id") << g(5) << qint64(300) << true << g(5) << QStringLiteral("reply");
        QTest::newRow("reply has none") << g(4) << qint64(1) << false << g(4) << QStringLiteral("stored");
    }
    void newerLastMessage()
    {
        QFETCH(qint64, storedId);
        QFETCH(qint64, storedAt);
        QFETCH(bool, replyHasLast);
        QFETCH(qint64, expectedId);
        QFETCH(QString, expectedText);
        Installation inst;
        auto s = started(inst);
        const qint64 c = g(4001);
        s->setChats({chat(c, 1, message(storedId, c, g(4), storedAt, QStringLiteral("stored")))});
        BootstrapResponse r;
        r.me = user(9, QStringLiteral("ann"));
        r.chats = {chat(4001, 1, replyHasLast ? std::optional(message(5, 4001, 4, 200, QStringLiteral("reply")))
                                              : std::nullopt)};
        s->mergeExtraBootstrap(kS, r);
        QCOMPARE(s->chats()[0].lastMessage->id, expectedId);
        QCOMPARE(s->chats()[0].lastMessage->text, expectedText);
    }
};

QTEST_GUILESS_MAIN(TstExtraMerge)
#include "tst_extra_merge.moc"
