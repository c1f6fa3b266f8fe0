// The open conversation's derived values follow every store value they read:
// the conversation screen is opened the way the app opens it (ChatView over a
// real Store and the local chat server), then one of those values changes under
// it, and the screen must announce the change and show the new value.
#include "ChatViewKit.h"

#include "chat/AgentBarsState.h"
#include "chat/ChatHeaderState.h"
#include "models/IDCodec.h"

#include <QBuffer>
#include <QSignalSpy>

using namespace ChatViewKit;

namespace {

// The header's picture as the screen draws it.
QUrl drawnAvatar(const Screen &screen)
{
    QQuickItem *who = screen.find(QStringLiteral("chatHeaderWho"));
    for (QQuickItem *child : who ? who->childItems() : QList<QQuickItem *>())
        if (child->property("url").isValid())
            return child->property("url").toUrl();
    return QUrl(QStringLiteral("about:none"));
}

void dropUser(Store &store, qint64 id)
{
    store.mutateUsers([&](QList<User> &all) { all.removeIf([&](const User &u) { return u.id == id; }); });
}

} // namespace

class TstChatViewState : public QObject {
    Q_OBJECT
private slots:
    void init() { Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc()); }
    void cleanup() { Timing::instance().setVirtual(false); }

    // Whether the conversation is an agent session (the context bar, the model badge
    // and the effort keys hang on it) follows the record, the own user, the agent id
    // and both bot lists.
    void sessionFollowsEverythingItReads_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("before");
        QTest::newRow("the bot list arrives") << QStringLiteral("botIds") << true;
        QTest::newRow("the agent id arrives") << QStringLiteral("agentId") << true;
        QTest::newRow("the own user goes") << QStringLiteral("me") << false;
        QTest::newRow("the record changes") << QStringLiteral("record") << false;
        QTest::newRow("an extra server's bot list arrives") << QStringLiteral("extraBotIds") << true;
    }
    void sessionFollowsEverythingItReads()
    {
        QFETCH(QString, change);
        QFETCH(bool, before);
        Crew c;
        const qint64 direct = c.shell.server->createDirect(c.ann, c.bob);
        const qint64 botChat = c.shell.server->createDirect(c.ann, c.bot);
        const qint64 saved = c.shell.server->createDirect(c.ann, c.ann);
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        QVERIFY(!store.botIds().isEmpty());

        qint64 chat = direct;
        const qint64 extraChat = IDCodec::encode(77, 1), extraBob = IDCodec::encode(5, 1), extraBot = IDCodec::encode(9, 1);
        if (change == QLatin1String("botIds")) {
            // A direct conversation opened while the bot list is not known yet.
            store.setBotIds({});
        } else if (change == QLatin1String("agentId")) {
            chat = botChat;
            store.setAgentId(std::nullopt);
        } else if (change == QLatin1String("me")) {
            // Saved Messages, read again without the own user while no bot list is known.
            chat = saved;
            store.setBotIds({});
        } else if (change == QLatin1String("extraBotIds")) {
            // A direct conversation of server 1, opened before server 1's bots are known.
            chat = extraChat;
            ChatSummary summary;
            summary.id = extraChat;
            summary.kind = QStringLiteral("direct");
            summary.members = {*store.me(), User{extraBob, QStringLiteral("bob")}};
            summary.createdAt = Timing::instance().nowMs();
            store.upsertChat(summary);
        }
        store.setSelectedChatId(chat);
        Screen screen(chat, QSize(700, 600));
        QVERIFY(screen.vm);
        screen.finishOpening();
        AgentBarsState *bars = screen.vm->bars();
        QCOMPARE(bars->isSession(), before);
        QTRY_COMPARE(screen.find(QStringLiteral("contextText"))->isVisible(), before);
        QSignalSpy announced(bars, &AgentBarsState::sessionChanged);

        if (change == QLatin1String("botIds"))
            store.setBotIds({c.bot});
        else if (change == QLatin1String("agentId"))
            store.setAgentId(c.bot);
        else if (change == QLatin1String("me"))
            store.setMe(std::nullopt);
        else if (change == QLatin1String("record"))
            store.mutateChats([&](ChatList &all) {
                for (ChatSummary &s : all)
                    if (s.id == chat)
                        for (User &m : s.members)
                            if (m.id == c.bob)
                                m = User{c.bot, QStringLiteral("proj-bot")};
            });
        else if (change == QLatin1String("extraBotIds"))
            store.setExtraBotIds({extraBot});

        QTRY_COMPARE(announced.count(), 1);
        QCOMPARE(bars->isSession(), !before);
        QCOMPARE(screen.vm->isSession(), !before);
        QTRY_COMPARE(screen.find(QStringLiteral("contextText"))->isVisible(), !before);
        if (before)
            QVERIFY(!screen.find(QStringLiteral("modelBadge"))->isVisible());
    }

    // The header's picture follows the record, the own user, the users list (the
    // other member's picture stamp) and the server that serves it.
    void headerPictureFollowsEverythingItReads_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("the users list arrives") << QStringLiteral("users");
        QTest::newRow("the server's address is set") << QStringLiteral("server");
        QTest::newRow("the own user goes") << QStringLiteral("me");
        QTest::newRow("the record changes") << QStringLiteral("record");
    }
    void headerPictureFollowsEverythingItReads()
    {
        QFETCH(QString, change);
        Crew c;
        const qint64 direct = c.shell.server->createDirect(c.ann, c.bob);
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        c.shell.server->setUserAvatar(c.bob, png);
        c.shell.server->setUserAvatar(c.ann, png);
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        const QUrl bobs = store.avatarURL(c.bob).value_or(QUrl());
        const QUrl anns = store.avatarURL(c.ann).value_or(QUrl());
        QVERIFY(!bobs.isEmpty() && !anns.isEmpty() && bobs != anns);

        QUrl before = bobs, after = bobs;
        const QString base = store.serverURLString();
        const QList<User> users = store.users();
        if (change == QLatin1String("users")) {
            // Opened before the users list arrived: no stamp, the initials.
            dropUser(store, c.bob);
            before = QUrl();
        } else if (change == QLatin1String("server")) {
            store.setServerURLString(QString());
            before = QUrl();
        } else if (change == QLatin1String("me")) {
            // Without the own user the first member (ann) is the one shown.
            after = anns;
        } else if (change == QLatin1String("record")) {
            after = anns;
        }
        store.setSelectedChatId(direct);
        Screen screen(direct, QSize(700, 600));
        screen.finishOpening();
        ChatHeaderState *header = screen.vm->header();
        QCOMPARE(header->avatarUrl(), before);
        QCOMPARE(drawnAvatar(screen), before);
        QSignalSpy announced(header, &ChatHeaderState::avatarChanged);

        if (change == QLatin1String("users"))
            store.setUsers(users);
        else if (change == QLatin1String("server"))
            store.setServerURLString(base);
        else if (change == QLatin1String("me"))
            store.setMe(std::nullopt);
        else if (change == QLatin1String("record"))
            store.mutateChats([&](ChatList &all) {
                for (ChatSummary &s : all)
                    if (s.id == direct)
                        s.members.removeIf([&](const User &m) { return m.id == c.bob; });
            });

        QTRY_COMPARE(announced.count(), 1);
        QCOMPARE(header->avatarUrl(), after);
        QTRY_COMPARE(drawnAvatar(screen), after);
    }

    // The agent status bar and its line need nothing but a working agent: a group
    // with the agent switched on shows what the agent is doing too.
    void statusBarFollowsTheWorkingStateAlone()
    {
        Crew c;
        c.shell.server->setTovakAgent(c.crew, true);
        c.shell.signIn(QStringLiteral("ann"));
        Store &store = *c.shell.store;
        store.setSelectedChatId(c.crew);
        Screen screen(c.crew, QSize(700, 600));
        screen.finishOpening();
        QVERIFY(!screen.vm->isSession());
        QVERIFY(!screen.find(QStringLiteral("statusLine"))->isVisible());
        QSignalSpy announced(screen.vm->bars(), &AgentBarsState::changed);

        c.shell.server->postMessage(c.crew, c.claude, QStringLiteral("💭 Claude is working…\nReading the launch plan"));
        QTRY_VERIFY(store.ccWorking(c.crew));
        QTRY_COMPARE(screen.vm->bars()->statusLine(), QStringLiteral("Reading the launch plan"));
        QVERIFY(announced.count() > 0);
        QTRY_VERIFY(screen.find(QStringLiteral("statusLine"))->isVisible());
        QCOMPARE(textOf(screen.find(QStringLiteral("statusLine"))), QStringLiteral("Reading the launch plan"));
        QVERIFY(screen.find(QStringLiteral("workingSpinner"))->isVisible());
        shootBoth(*screen.view, QStringLiteral("chat_state_group_working"));

        c.shell.server->postMessage(c.crew, c.claude, QStringLiteral("The plan reads fine."));
        QTRY_VERIFY(!screen.find(QStringLiteral("statusLine"))->isVisible());
        QCOMPARE(screen.vm->bars()->statusLine(), QString());
    }
};

QTEST_MAIN(TstChatViewState)
#include "tst_chat_view_state.moc"
