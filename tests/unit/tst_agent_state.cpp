// Agent state derived from messages and live status: conversation kinds, the
// working state and prompt states, the status line, marker capture, deploy
// tracking with its ready notification, and the machine and account lists.
#include "StoreTestKit.h"
#include "RecordingNotifier.h"

#include "models/IDCodec.h"
#include "store/ChatListModel.h"
#include "util/Format.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMe = 1, kBot = 2, kAgent = 3, kHal = 4;
constexpr qint64 kS = 100;
const QString kBubble = QStringLiteral("💭 Claude is working…");

User user(qint64 id, const QString &name = QStringLiteral("u"))
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

ChatSummary chat(qint64 id, QList<qint64> members, const QString &kind = QStringLiteral("direct"))
{
    ChatSummary c;
    c.id = id;
    c.kind = kind;
    c.createdAt = 5;
    for (qint64 m : members)
        c.members.append(user(m, QStringLiteral("user%1").arg(m)));
    return c;
}

Message msg(qint64 id, qint64 sender, const QString &text, qint64 chatId = kS)
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = sender;
    m.senderName = QStringLiteral("x");
    m.text = text;
    m.createdAt = 1000 + id;
    return m;
}

QString marker(const QString &name, const QString &value)
{
    return QStringLiteral("\x02") + name + QLatin1Char('=') + value;
}

void setup(Store &s)
{
    s.setMe(user(kMe, QStringLiteral("ann")));
    s.setAgentId(kAgent);
    s.setBotIds({kBot});
    s.setChats({chat(kS, {kMe, kBot})});
}

} // namespace

class TstAgentState : public QObject {
    Q_OBJECT
    Timing m_timing;
private slots:
    void init()
    {
        m_timing.setVirtual(true);
        Timing::install(&m_timing);
    }
    void cleanup() { Timing::install(nullptr); }

    void kinds()
    {
        StoreFixture f;
        auto s = f.start();
        const ChatSummary self = chat(1, {kMe});
        QVERIFY(!s->isSavedMessages(self));  // no user yet
        setup(*s);
        QVERIFY(s->isSavedMessages(self));
        QVERIFY(!s->isClaudeSessionChat(self) && !s->isAIChannel(self));
        QVERIFY(s->isClaudeSessionChat(chat(10, {kMe, kBot})));
        QVERIFY(!s->isClaudeSessionChat(chat(11, {kMe, kHal})));  // bots known: a person is no session
        QVERIFY(!s->isClaudeSessionChat(chat(12, {kMe, kAgent})));
        const qint64 extraBot = IDCodec::encode(9, 2);
        s->setExtraBotIds({extraBot});
        QVERIFY(s->isAIChannel(chat(13, {kMe, kAgent, extraBot}, "group")));
        QVERIFY(!s->isAIChannel(chat(14, {kMe, kAgent, extraBot, kHal}, "group")));
        s->setChats({chat(11, {kMe, kHal}), chat(10, {kMe, kBot})});
        QCOMPARE(s->chatsOnServers({0}).size(), 1);
        QCOMPARE(s->chatsOnServers({0}).first().id, 10);
        // No prompt state in a conversation with a person.
        s->setMessages({{11, {msg(20, kMe, "hi", 11)}}});
        QCOMPARE(s->ccStatus(msg(20, kMe, "hi", 11)), std::nullopt);
        s->setBotIds({});
        QVERIFY(s->isClaudeSessionChat(chat(11, {kMe, kHal})));  // no bot known: counts

        // Presence.
        User seen = user(kHal);
        seen.lastSeen = m_timing.nowMs() - 120000;
        QVERIFY(!s->isConnected(seen));
        seen.lastSeen = m_timing.nowMs() - 119999;
        QVERIFY(s->isConnected(seen));
        seen.lastSeen = 0;
        QVERIFY(!s->isConnected(seen));
        QCOMPARE(s->presenceText(user(kAgent)), L("Online"));
        // A sighting a server stamped ahead of our clock reads as now.
        Fmt::setLocaleOverride(QLocale(QLocale::English, QLocale::UnitedStates));
        seen.lastSeen = m_timing.nowMs() + 5 * 60000;
        QCOMPARE(s->presenceText(seen), QStringLiteral("Last seen 0 seconds ago"));
        seen.lastSeen = m_timing.nowMs() - 3 * 60000;
        QCOMPARE(s->presenceText(seen), QStringLiteral("Last seen 3 minutes ago"));
        Fmt::setLocaleOverride(std::nullopt);
    }

    void promptStates()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        s->setMessages({{kS, {msg(19, kBot, "reply"), msg(20, kMe, "a"), msg(21, kMe, "b"), msg(22, kMe, "c")}}});
        QVERIFY(!s->ccWorking(kS));
        QCOMPARE(s->ccStatus(msg(20, kMe, "a")), std::nullopt);
        // The optimistic mark: working until exactly 12 s after the prompt.
        s->setCcOptimisticWorking({{kS, m_timing.nowMs() + 12000}});
        QVERIFY(s->ccWorking(kS));
        QCOMPARE(s->ccStatus(msg(20, kMe, "a")), std::optional<QString>("processing"));
        QCOMPARE(s->ccStatus(msg(21, kMe, "b")), std::optional<QString>("pending"));
        QCOMPARE(s->ccStatus(msg(19, kBot, "reply")), std::nullopt);
        const auto backlog = s->backloggedMessages(kS);
        QCOMPARE(backlog.size(), 2);
        QCOMPARE(backlog[0].id, 21);
        QCOMPARE(backlog[1].id, 22);
        // The same for QML, by id; an unknown id has no state.
        s->mutateMessages([&](auto &m) { m[kS].append(msg(-1, kMe, "unsent")); });
        QCOMPARE(s->ccStatusOf(kS, 20), QStringLiteral("processing"));
        QCOMPARE(s->ccStatusOf(kS, 22), QStringLiteral("pending"));
        QCOMPARE(s->ccStatusOf(kS, 23), QString());
        QCOMPARE(s->ccStatusOf(kS, -1), QString());
        QCOMPARE(s->backlogCount(kS), 2);
        s->mutateMessages([&](auto &m) { m[kS].removeLast(); });
        m_timing.advance(std::chrono::milliseconds(12000));
        QVERIFY(!s->ccWorking(kS));

        // A bubble naming prompt 21 and seen 22.
        const QString bubble = kBubble + "\nReading files\n" + marker("CCMSG", "21") + "\n" + marker("CCSEEN", "22");
        s->mutateMessages([&](auto &m) { m[kS].append(msg(23, kMe, "d")); m[kS].append(msg(24, kBot, bubble)); });
        QVERIFY(s->ccWorking(kS));
        QCOMPARE(s->ccStatus(msg(21, kMe, "b")), std::optional<QString>("processing"));
        QCOMPARE(s->ccStatus(msg(20, kMe, "a")), std::optional<QString>("done"));
        QCOMPARE(s->ccStatus(msg(22, kMe, "c")), std::optional<QString>("done"));
        QCOMPARE(s->ccStatus(msg(23, kMe, "d")), std::optional<QString>("pending"));
        // A control message does not close the bubble; a reply does.
        s->mutateMessages([&](auto &m) { m[kS].append(msg(25, kBot, Config::ccControlPrefix + "{}")); });
        QVERIFY(s->ccWorking(kS));
        s->mutateMessages([&](auto &m) { m[kS].append(msg(26, kBot, "done")); });
        QVERIFY(!s->ccWorking(kS));
        // At or below the seen mark: done, bubble or not.
        s->setCcSeenHighWater({{kS, 23}});
        QCOMPARE(s->ccStatus(msg(23, kMe, "d")), std::optional<QString>("done"));
    }

    // The queued prompts are exactly those whose own state reads "pending", over
    // random histories with and without bubbles, marks and an optimistic mark.
    void backlogFollowsPromptStates()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        QRandomGenerator rng(11);
        int nonEmpty = 0;
        for (int round = 0; round < 400; ++round) {
            QList<Message> history;
            const int n = 1 + int(rng.bounded(14));
            for (qint64 id = 10; id < 10 + n; ++id) {
                const int what = int(rng.bounded(6));
                if (what <= 2) {
                    history.append(msg(id, kMe, "prompt"));
                } else if (what == 3) {
                    history.append(msg(id, kBot, "reply"));
                } else if (what == 4) {
                    history.append(msg(id, kBot, Config::ccControlPrefix + "{}"));
                } else {
                    QString text = kBubble + "\nstep";
                    if (rng.bounded(2))
                        text += "\n" + marker("CCMSG", QString::number(10 + rng.bounded(n)));
                    if (rng.bounded(2))
                        text += "\n" + marker("CCSEEN", QString::number(10 + rng.bounded(n)));
                    history.append(msg(id, kBot, text));
                }
            }
            if (rng.bounded(3) == 0)
                history.append(msg(-1, kMe, "unsent"));
            s->setMessages({{kS, history}});
            s->setCcSeenHighWater(rng.bounded(3) ? QHash<qint64, qint64>{}
                                                 : QHash<qint64, qint64>{{kS, 10 + qint64(rng.bounded(n))}});
            s->setCcProcessedIds(rng.bounded(3) ? QHash<qint64, QSet<qint64>>{}
                                                : QHash<qint64, QSet<qint64>>{{kS, {10 + qint64(rng.bounded(n))}}});
            s->setCcOptimisticWorking(rng.bounded(2) ? QHash<qint64, qint64>{}
                                                     : QHash<qint64, qint64>{{kS, m_timing.nowMs() + 5000}});
            QList<qint64> expected;
            for (const Message &m : history)
                if (s->ccStatus(m) == std::optional<QString>(QStringLiteral("pending")))
                    expected.append(m.id);
            QList<qint64> got;
            for (const Message &m : s->backloggedMessages(kS))
                got.append(m.id);
            QCOMPARE(got, expected);
            nonEmpty += !got.isEmpty();
        }
        QVERIFY(nonEmpty > 40);
    }

    void statusLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("last line") << kBubble + "\nReading files\n" + marker("CCMSG", "21") << "Reading files";
        QTest::newRow("markers only") << kBubble + "\n" + marker("CCSEEN", "3") << "Claude is working…";
        QTest::newRow("trimmed") << kBubble + "\n  Running tests  \n\n" << "Running tests";
        // No-break and em spaces are blanks; a form feed or a vertical tab is not.
        QTest::newRow("Zs trimmed") << kBubble + QStringLiteral("\n\u00A0Running tests\u2003") << "Running tests";
        QTest::newRow("tab trimmed") << kBubble + "\n\tRunning tests\t" << "Running tests";
        QTest::newRow("form feed kept") << kBubble + "\n\fRunning tests " << "\fRunning tests";
        QTest::newRow("vertical tab kept") << kBubble + "\n Running tests\v" << "Running tests\v";
    }
    void statusLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        s->mutateChats([&](auto &c) { c[0].lastMessage = msg(30, kBot, text); });
        QCOMPARE(s->ccStatusLine(kS), std::optional<QString>(line));
        // Without a loaded history the summary's bubble counts.
        QVERIFY(s->ccWorking(kS));
    }

    // With a loaded history the status line is that of the bubble at work, wherever
    // the summary's last message stands: a prompt stamped later than the bubble stays
    // last there, and a closed bubble says nothing.
    void statusLineFollowsTheBubbleAtWork()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        Message prompt = msg(10, kMe, "build it");
        const Message bubble = msg(11, kBot, kBubble + "\nReading the project\n" + marker("CCMSG", "10"));
        s->mutateMessages([&](auto &m) { m[kS] = {prompt, bubble}; });
        s->mutateChats([&](auto &c) { c[0].lastMessage = prompt; });
        QVERIFY(s->ccWorking(kS));
        QCOMPARE(s->ccStatusLine(kS), std::optional<QString>(QStringLiteral("Reading the project")));
        s->mutateMessages([&](auto &m) { m[kS].append(msg(12, kBot, "done")); });
        s->mutateChats([&](auto &c) { c[0].lastMessage = bubble; });
        QVERIFY(!s->ccWorking(kS));
        QCOMPARE(s->ccStatusLine(kS), std::nullopt);
        QCOMPARE(s->ccStatusText(kS), std::nullopt);
    }

    void captureAndLiveStatus()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        s->captureAllCCMarkers(msg(40, kBot, "x\n" + marker("CCTOK", "0,0,0,0")));
        QCOMPARE(s->ccContext(kS), std::optional<CCContextStat>(CCContextStat{0, 0, 0, 0}));
        s->setCcContextFloor({{kS, 500}});
        s->captureAllCCMarkers(msg(480, kBot, "x\n" + marker("CCTOK", "9,1,2,3")));
        QCOMPARE(s->ccContext(kS)->ctx, 0);
        s->captureAllCCMarkers(msg(501, kBot, "x\n" + marker("CCTOK", "9,1,2,3")));
        QCOMPARE(s->ccContext(kS), std::optional<CCContextStat>(CCContextStat{9, 1, 2, 3}));

        // Optimistic model: kept for the same id, dropped for a newer one.
        s->setCcOptimisticModel({{kS, CCOptimisticModel{"m-x", 600}}});
        s->captureAllCCMarkers(msg(600, kBot, "x\n" + marker("CCMODEL", "m-a")));
        QVERIFY(s->ccOptimisticModel().contains(kS));
        s->captureAllCCMarkers(msg(601, kBot, "x\n" + marker("CCMODEL", "m-b")));
        QVERIFY(!s->ccOptimisticModel().contains(kS));
        QCOMPARE(s->ccBadgeModelId(kS), QStringLiteral("m-b"));
        s->captureAllCCMarkers(msg(602, kBot, "x\n" + marker("CCEFF", "turbo")));
        QCOMPARE(s->ccReportedEfforts().value(kS), Config::CCEffort(Config::CCEffort::medium));

        // The user's own message does not end the working mark; another's does.
        s->setCcOptimisticWorking({{kS, m_timing.nowMs() + 12000}});
        s->captureAllCCMarkers(msg(603, kMe, "prompt"));
        QVERIFY(s->ccOptimisticWorking().contains(kS));
        s->captureAllCCMarkers(msg(604, kBot, Config::ccControlPrefix + "{}"));
        QVERIFY(!s->ccOptimisticWorking().contains(kS));

        // Live status.
        CCLiveStatus live;
        live.msgId = 42;
        live.tok = CCMeta::Tok{0, {}, {}, {}};
        live.eff = QStringLiteral("high");
        s->applyLiveStatus(kS, live, 3);
        QVERIFY(s->ccProcessedIds().value(kS).contains(42 + 3 * (qint64(1) << 40)));
        QCOMPARE(s->ccContext(kS)->ctx, 9);  // ctx 0 ignored
        QCOMPARE(s->ccReportedEfforts().value(kS), Config::CCEffort(Config::CCEffort::medium));
        QVERIFY(s->claudeLive().contains(kS));
        live.state = QStringLiteral("idle");
        live.seen = 999;
        s->applyLiveStatus(kS, live, 0);
        QVERIFY(!s->claudeLive().contains(kS));
        QVERIFY(s->ccSeenHighWater().value(kS) != 999);
        CCLiveStatus anchored;
        anchored.msgId = 480;
        anchored.tok = CCMeta::Tok{77, {}, {}, {}};
        s->applyLiveStatus(kS, anchored, 0);
        QCOMPARE(s->ccContext(kS)->ctx, 9);  // at or below the floor
        anchored.msgId.reset();
        s->applyLiveStatus(kS, anchored, 0);
        QCOMPARE(s->ccContext(kS)->ctx, 77);
    }

    // Done and working ids are kept only above the agent's seen mark; a message read
    // again (a second bootstrap) changes nothing, and a raised mark prunes the set.
    void processedIdsAboveTheSeenMark()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        const Message first = msg(20, kBot, "x\n" + marker("CCSEEN", "10") + "\n" + marker("CCDONE", "8,12") + "\n" + marker("CCMSG", "11"));
        s->captureAllCCMarkers(first);
        QCOMPARE(s->ccProcessedIds().value(kS), (QSet<qint64>{11, 12}));

        QSignalSpy changed(s.get(), &StoreState::ccProcessedIdsChanged);
        s->captureAllCCMarkers(first);
        s->captureAllCCMarkers(msg(21, kBot, "x\n" + marker("CCDONE", "7,9")));  // all settled already
        QCOMPARE(changed.count(), 0);

        s->captureAllCCMarkers(msg(22, kBot, "x\n" + marker("CCSEEN", "12") + "\n" + marker("CCDONE", "13")));
        QCOMPARE(s->ccProcessedIds().value(kS), (QSet<qint64>{13}));
        // Prompts below the mark stay done without their ids.
        QCOMPARE(s->ccStatus(msg(8, kMe, "p")), std::optional<QString>(QStringLiteral("done")));
        QCOMPARE(s->ccStatus(msg(12, kMe, "p")), std::optional<QString>(QStringLiteral("done")));
    }

    // The optimistic mark ends by itself at its deadline and the views hear of it
    // with no further event; a newer prompt or a reply takes over its end.
    void workingMarkRunsOut()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        QSignalSpy told(s.get(), &Store::ccWorkingChanged);
        const qint64 t0 = m_timing.nowMs();
        s->markOptimisticWorking(kS, t0);
        QCOMPARE(s->ccOptimisticWorking().value(kS), t0 + 12000);
        QCOMPARE(told.size(), 1);
        m_timing.advance(11999ms);
        QVERIFY(s->ccWorking(kS));
        QCOMPARE(told.size(), 1);
        m_timing.advance(1ms);
        QVERIFY(!s->ccWorking(kS));
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.last().at(0).toLongLong(), kS);

        // A second prompt 5 s later moves the end; the first deadline passes quietly.
        s->markOptimisticWorking(kS, m_timing.nowMs());
        m_timing.advance(5000ms);
        s->markOptimisticWorking(kS, m_timing.nowMs());
        QCOMPARE(told.size(), 4);
        m_timing.advance(7000ms);
        QVERIFY(s->ccWorking(kS));
        QCOMPARE(told.size(), 4);
        m_timing.advance(5000ms);
        QVERIFY(!s->ccWorking(kS));
        QCOMPARE(told.size(), 5);

        // A reply ends the mark at once and says so; its deadline then passes quietly.
        s->markOptimisticWorking(kS, m_timing.nowMs());
        s->captureAllCCMarkers(msg(700, kBot, "reply"));
        QVERIFY(!s->ccWorking(kS));
        QCOMPARE(told.size(), 7);
        m_timing.advance(12000ms);
        QCOMPARE(told.size(), 7);
    }

    // Messages the conversation held before the prompt, read only after it (a first
    // history page, a late bootstrap's last message), leave the working mark: only a
    // message newer than everything held when it was set ends it.
    void workingMarkOutlivesOlderMessages_data()
    {
        QTest::addColumn<qint64>("lastId");      // the summary's last message, 0: none
        QTest::addColumn<QList<qint64>>("held"); // the loaded history
        QTest::addColumn<QList<qint64>>("older");
        QTest::addColumn<qint64>("newer");
        QTest::newRow("summary only") << qint64(50) << QList<qint64>{} << QList<qint64>{49, 50} << qint64(51);
        QTest::newRow("history newer than summary") << qint64(50) << QList<qint64>{48, 60, -1}
                                                    << QList<qint64>{50, 59, 60} << qint64(61);
        QTest::newRow("nothing held") << qint64(0) << QList<qint64>{} << QList<qint64>{} << qint64(1);
    }
    void workingMarkOutlivesOlderMessages()
    {
        QFETCH(qint64, lastId);
        QFETCH(QList<qint64>, held);
        QFETCH(QList<qint64>, older);
        QFETCH(qint64, newer);
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        ChatSummary c = chat(kS, {kMe, kBot});
        if (lastId)
            c.lastMessage = msg(lastId, kBot, "earlier answer");
        s->setChats({c});
        QList<Message> history;
        for (qint64 id : held)
            history.append(msg(id, id > 0 ? kBot : kMe, "held"));
        if (!history.isEmpty())
            s->setMessages({{kS, history}});
        QSignalSpy told(s.get(), &Store::ccWorkingChanged);
        s->markOptimisticWorking(kS, m_timing.nowMs());
        for (qint64 id : older)
            s->captureAllCCMarkers(msg(id, kBot, "an answer to an earlier prompt"));
        QVERIFY(s->ccWorking(kS));
        QCOMPARE(told.size(), 1);
        s->captureAllCCMarkers(msg(newer, kBot, "the answer"));
        QVERIFY(!s->ccWorking(kS));
        QCOMPARE(told.size(), 2);
        // The next prompt starts from that answer, now the summary's last message.
        c.lastMessage = msg(newer, kBot, "the answer");
        s->setChats({c});
        s->markOptimisticWorking(kS, m_timing.nowMs());
        s->captureAllCCMarkers(msg(newer, kBot, "the answer"));
        QVERIFY(s->ccWorking(kS));
        s->captureAllCCMarkers(msg(newer + 1, kBot, "the next answer"));
        QVERIFY(!s->ccWorking(kS));
    }

    // A working or status change of one conversation reaches the conversation list
    // as a dataChanged of that row alone, never a reset.
    void listRowFollowsAgentState()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        constexpr qint64 kT = 101;
        s->setChats({chat(kT, {kMe, kBot}), chat(kS, {kMe, kBot})});
        s->setMessages({{kS, {msg(19, kBot, "reply"), msg(20, kMe, "a"), msg(21, kMe, "b")}},
                        {kT, {msg(30, kBot, "hi")}}});
        ChatListModel *model = s->chatListModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->chatIdAt(1), kS);
        const QModelIndex row = model->index(1);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        // Every change since the last look concerned row 1 only.
        const auto onlyRow = [&](int expected) {
            QCoreApplication::processEvents();
            if (changed.size() != expected)
                return false;
            for (const auto &args : changed)
                if (args.at(0).toModelIndex() != row || args.at(1).toModelIndex() != row)
                    return false;
            return true;
        };

        // The prompt's optimistic mark, then its end at the deadline with no event.
        s->markOptimisticWorking(kS, m_timing.nowMs());
        QVERIFY(onlyRow(1));
        QVERIFY(changed[0].at(2).value<QList<int>>().contains(ChatListModel::WorkingRole));
        QCOMPARE(row.data(ChatListModel::WorkingRole), QVariant(true));
        QCOMPARE(row.data(ChatListModel::BacklogRole), QVariant(1));  // 21 waits behind 20
        m_timing.advance(12000ms);
        QVERIFY(onlyRow(2));
        QCOMPARE(row.data(ChatListModel::WorkingRole), QVariant(false));
        QCOMPARE(row.data(ChatListModel::BacklogRole), QVariant(0));

        // A working bubble in the summary gives the status line; the agent's reply ends it.
        s->mutateChats([&](auto &list) { list[1].lastMessage = msg(22, kBot, kBubble + "\n  Running tests  "); });
        s->mutateMessages([&](auto &m) { m[kS].append(msg(22, kBot, kBubble + "\n  Running tests  ")); });
        QVERIFY(onlyRow(3));
        QCOMPARE(row.data(ChatListModel::StatusLineRole), QVariant(QStringLiteral("Running tests")));
        QCOMPARE(row.data(ChatListModel::WorkingRole), QVariant(true));
        s->upsertMessage(msg(23, kBot, "All done"));  // names its conversation
        QVERIFY(onlyRow(4));
        QCOMPARE(row.data(ChatListModel::WorkingRole), QVariant(false));
        QCOMPARE(row.data(ChatListModel::PreviewTextRole), QVariant(QStringLiteral("All done")));
        // A change that alters no row's values tells no row.
        Message renamed = msg(30, kBot, "hi", kT);
        renamed.senderName = QStringLiteral("y");
        s->upsertMessage(renamed);
        s->mutateMessages([&](auto &m) { m[kS].first().senderName = QStringLiteral("y"); });
        QVERIFY(onlyRow(4));
        QCOMPARE(reset.size(), 0);
    }

    void deployReady()
    {
        StoreFixture f;
        auto notifier = std::make_shared<RecordingNotifier>();
        QCoro::waitFor(Store::loadSecrets(f.secrets));
        auto s = std::make_unique<RecordingStore>(f.secrets, notifier, notifier);
        setup(*s);
        s->setAppActive(true);
        s->setSelectedChatId(999);
        const QString deploy = QStringLiteral("\n[DEPLOY]\n{\"kind\":\"web\",\"url\":\"https://h.example/app\"}");
        const QString labelled =
            QStringLiteral("\n[DEPLOY]\n{\"kind\":\"web\",\"url\":\"https://h.example/app\",\"label\":\"Staging\"}");
        s->setMessages({{kS, {msg(799, kMe, "go"), msg(800, kBot, kBubble + deploy)}}});
        s->refreshDeploys();
        s->announceDeployIfReady(kS);
        QVERIFY(notifier->posted.isEmpty());
        QCOMPARE(s->deployByChat().value(kS).msgId, 800);
        QVERIFY(s->activeDeploy(kS));

        s->mutateMessages([&](auto &m) { m[kS].append(msg(801, kBot, kBubble + labelled)); });
        s->announceDeployIfReady(kS);
        QVERIFY(notifier->posted.isEmpty());

        s->mutateMessages([&](auto &m) { m[kS].append(msg(802, kBot, "All done")); });
        s->announceDeployIfReady(kS);
        s->refreshDeploys();
        QCOMPARE(notifier->posted.size(), 1);
        const QString title = s->chats().first().displayTitle(kMe);
        QCOMPARE(notifier->posted[0].identifier, QStringLiteral("deploy-%1-801").arg(kS));
        QCOMPARE(notifier->posted[0].title, title);
        QCOMPARE(notifier->posted[0].body, QStringLiteral("✅ Done — ready to preview · Staging"));
        QCOMPARE(notifier->posted[0].chatId, std::nullopt);
        QVERIFY(s->inAppBanner());
        QCOMPARE(s->inAppBanner()->text, notifier->posted[0].body);
        QCOMPARE(s->inAppBanner()->avatarUserId, kBot);
        QCOMPARE(f.defaults().value("ccNotifiedDeploy").toByteArray(), QStringLiteral("[%1,801]").arg(kS).toUtf8());
        m_timing.advance(std::chrono::seconds(5));
        QVERIFY(!s->inAppBanner());
        s->announceDeployIfReady(kS);
        QCOMPARE(notifier->posted.size(), 1);

        s->markDeploySeen(kS);
        QVERIFY(!s->activeDeploy(kS));

        // No label; an app; the selected conversation gets no banner.
        s->setSelectedChatId(kS);
        s->mutateMessages([&](auto &m) {
            m[kS].append(msg(803, kBot, "x\n[DEPLOY]\n{\"kind\":\"app\",\"url\":\"http://h.example/dl\"}"));
        });
        s->announceDeployIfReady(kS);
        QCOMPARE(notifier->posted.size(), 2);
        QCOMPARE(notifier->posted[1].body, QStringLiteral("✅ Done — update ready to install · h.example/dl"));
        QVERIFY(!s->inAppBanner());

        // An extra server's deploy stays the global one after a later primary deploy.
        const qint64 extraChat = IDCodec::encode(50, 1);
        s->mutateChats([&](auto &c) {
            ChatSummary x = chat(extraChat, {kMe});
            x.lastMessage = msg(IDCodec::encode(7, 1), kBot, "x" + deploy, extraChat);
            c.append(x);
        });
        s->refreshDeploys();
        s->mutateMessages([&](auto &m) { m[kS].append(msg(900, kBot, "x" + labelled)); });
        s->refreshDeploys();
        QCOMPARE(s->lastGlobalDeployId(), IDCodec::encode(7, 1));
    }

    // Only a bot or the agent user deploys: a person's message with the same line is
    // ordinary text, newer or alone, in the history and as a conversation's last message.
    void deployOnlyFromBots()
    {
        StoreFixture f;
        auto notifier = std::make_shared<RecordingNotifier>();
        QCoro::waitFor(Store::loadSecrets(f.secrets));
        auto s = std::make_unique<RecordingStore>(f.secrets, notifier, notifier);
        setup(*s);
        s->setAppActive(true);
        s->setSelectedChatId(999);
        const QString bots = QStringLiteral("x\n[DEPLOY]\n{\"kind\":\"web\",\"url\":\"https://bot.example/\"}");
        const QString persons = QStringLiteral("x\n[DEPLOY]\n{\"kind\":\"web\",\"url\":\"https://evil.example/\"}");
        // Alone: nothing at all.
        s->setMessages({{kS, {msg(700, kHal, persons)}}});
        s->mutateChats([&](auto &c) { c.first().lastMessage = msg(700, kHal, persons); });
        s->refreshDeploys();
        s->announceDeployIfReady(kS);
        QVERIFY(!s->latestDeploy(kS));
        QVERIFY(!s->deployByChat().contains(kS));
        QVERIFY(notifier->posted.isEmpty());
        // Newer than a bot's: the bot's stays the latest.
        s->setMessages({{kS, {msg(800, kBot, bots), msg(801, kHal, persons)}}});
        s->mutateChats([&](auto &c) { c.first().lastMessage = msg(801, kHal, persons); });
        s->refreshDeploys();
        s->announceDeployIfReady(kS);
        QCOMPARE(s->latestDeploy(kS)->msgId, 800);
        QCOMPARE(s->latestDeploy(kS)->target.url, QStringLiteral("https://bot.example/"));
        QCOMPARE(s->deployByChat().value(kS).msgId, 800);
        QVERIFY(notifier->posted.isEmpty() || notifier->posted.last().body.contains(QStringLiteral("bot.example")));
    }

    // The deploy scan keeps what it read of each history and last message; every kind
    // of change must still reach it.
    void deployScanSeesEveryChange()
    {
        StoreFixture f;
        auto notifier = std::make_shared<RecordingNotifier>();
        QCoro::waitFor(Store::loadSecrets(f.secrets));
        auto s = std::make_unique<RecordingStore>(f.secrets, notifier, notifier);
        setup(*s);
        const QString deploy = QStringLiteral("x\n[DEPLOY]\n{\"kind\":\"web\",\"url\":\"https://h.example/app\"}");
        s->setMessages({{kS, {msg(1, kBot, "plain"), msg(2, kBot, "plain")}}});
        s->refreshDeploys();
        QVERIFY(!s->deployByChat().contains(kS));

        // An edit in place of an older message.
        s->upsertMessage(msg(1, kBot, deploy));
        s->refreshDeploys();
        QCOMPARE(s->deployByChat().value(kS).msgId, 1);
        // A change that names no conversation.
        s->mutateMessages([&](auto &m) { m[kS].append(msg(3, kBot, deploy)); });
        s->refreshDeploys();
        QCOMPARE(s->deployByChat().value(kS).msgId, 3);

        // A conversation's last message edited in place, same id.
        const qint64 other = IDCodec::encode(50, 1);
        s->mutateChats([&](auto &c) {
            ChatSummary x = chat(other, {kMe});
            x.lastMessage = msg(IDCodec::encode(9, 1), kBot, "plain", other);
            c.append(x);
        });
        s->refreshDeploys();
        QVERIFY(!s->deployByChat().contains(other));
        s->mutateChats([&](auto &c) { c.last().lastMessage->text = deploy; });
        s->refreshDeploys();
        QCOMPARE(s->deployByChat().value(other).msgId, IDCodec::encode(9, 1));
    }

    void deployMuted()
    {
        StoreFixture f;
        auto notifier = std::make_shared<RecordingNotifier>();
        QCoro::waitFor(Store::loadSecrets(f.secrets));
        auto s = std::make_unique<RecordingStore>(f.secrets, notifier, notifier);
        setup(*s);
        NotifPrefs off = s->notifPrefs();
        off.muteAll = true;
        s->setNotifPrefs(off);
        QCOMPARE(s->notificationStyle().value, NotificationStyle::off);
        s->setMessages({{kS, {msg(800, kBot, "x\n[DEPLOY]\n{\"kind\":\"web\",\"url\":\"https://h.example/app\"}")}}});
        s->announceDeployIfReady(kS);
        QVERIFY(notifier->posted.isEmpty());
        QVERIFY(s->notifiedDeploy().isEmpty());
        off.muteAll = false;
        s->setNotifPrefs(off);
        s->announceDeployIfReady(kS);
        QCOMPARE(notifier->posted.size(), 1);
    }

    void hostsAndAccounts()
    {
        StoreFixture f;
        auto s = f.start();
        setup(*s);
        QVERIFY(s->claudeAccounts().isEmpty() && !s->hasMacRunner());
        s->setServerPlatform({{0, "linux"}, {3, "linux"}});
        QCOMPARE(f.defaults().value("serverPlatform").toByteArray(), QByteArray(R"({"0":"linux","3":"linux"})"));
        QVERIFY(!s->hostIsMac(0));
        QVERIFY(!s->chatHasMacTools(IDCodec::encode(5, 3)));
        s->setServerPlatform({{0, "Linux"}});
        QVERIFY(s->hostIsMac(0) && s->hostIsMac(1));

        ServerProfile p;
        p.serverId = 1;
        p.name = QStringLiteral("box");
        p.url = QStringLiteral("https://box.example:8443");
        p.secret = QStringLiteral("s");
        s->setExtraServers({p});
        s->setServerTokens({{1, "t"}});
        s->setClaudeHostOnline(true);
        auto accounts = s->claudeAccounts();
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts[0].id(), QStringLiteral("server-0"));
        QCOMPARE(accounts[1].id(), QStringLiteral("server-1"));
        QCOMPARE(s->claudeClients()[1].subtitle, std::optional<QString>("box.example"));

        ClaudeUsage usage;
        usage.email = QStringLiteral("Ann@x.io");
        s->setClaudeUsage(usage);
        s->setServerClaudeEmail({{1, "ann@X.io"}});
        accounts = s->claudeAccounts();
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].email, std::optional<QString>("Ann@x.io"));
        QCOMPARE(accounts[0].id(), QStringLiteral("ann@x.io"));
        QCOMPARE(accounts[0].clients.size(), 2);
        QCOMPARE(accounts[0].clients[0].serverId, 0);
        QCOMPARE(accounts[0].clients[1].serverId, 1);
        QCOMPARE(s->knownAccountEmails(), QStringList{"Ann@x.io"});
    }
};

QTEST_GUILESS_MAIN(TstAgentState)
#include "tst_agent_state.moc"
