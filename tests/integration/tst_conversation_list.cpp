// The conversation list model over a real Store signed in to the local server:
// order by a person's last activity, moves as single row moves (never a reset or
// a layout change), search, and rows that follow typing, builds and messages.
#include "TestSupport.h"
#include "UiTestKit.h"

#include "ConversationListModel.h"

#include "core/Service.h"
#include "seed/LargeSeed.h"
#include "state/ServerState.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A model under the tester with spies on the changes it must never make.
struct Watched {
    // Declared first because the tester and the spies take its address; members are destroyed in
    // reverse order, so it also outlives them.
    ConversationListModel model;
    // In QtTest mode a broken model rule fails the running test at the moment it happens.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy layouts{&model, &QAbstractItemModel::layoutChanged};
    QSignalSpy moves{&model, &QAbstractItemModel::rowsMoved};
    // The store is set in the body, when the tester and spies are already attached, so the first
    // fill is watched like every later change.
    explicit Watched(Store *store) { model.setStore(store); }
    QString title(int row) const { return model.data(model.index(row), ConversationListModel::TitleRole).toString(); }
    // Looks the row up at each call, so it keeps reading the same conversation after rows have
    // moved.
    QVariant role(qint64 chatId, int role) const { return model.data(model.index(model.rowOf(chatId)), role); }
    // These two spies are never cleared, so the check covers everything since the model was built,
    // its first fill included.
    void noReset() const
    {
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
    }
};

} // namespace

// Each test puts its data on the server before signing in, so the first listing already has
// something to show. Later changes arrive as events or through a resync.
class TestConversationList : public QObject {
    Q_OBJECT
private slots:
    void ordersByActivityAndMovesOneRow()
    {
        UiTest::Shell shell;
        LocalServer &server = *shell.server;
        const qint64 ann = server.addUser(u"ann"_s);
        const qint64 bob = server.addUser(u"bob"_s);
        QList<qint64> chats;
        for (int i = 0; i < 30; ++i) {
            // The number is padded to two digits, as in "G07". Bob posts in each group, so every
            // one has the activity of somebody other than ann.
            const qint64 c = server.createGroup(u"G%1"_s.arg(i, 2, 10, QChar(u'0')), bob, {ann, bob});
            server.postMessage(c, bob, u"m%1"_s.arg(i));
            chats << c;
        }
        const qint64 saved = server.createDirect(ann, ann);
        server.postMessage(saved, ann, u"note to self"_s);
        shell.signIn(u"ann"_s);
        Watched w(shell.store.get());
        QTRY_COMPARE(w.model.rowCount(), 30); // Saved Messages is never listed
        QCOMPARE(w.model.rowOf(saved), -1);
        // Newest activity of a person first.
        const auto activityAt = [&](int row) {
            // Finds the store's summary for the conversation on that row and asks the store for
            // its activity time. The -1 after the loop stands for a row whose conversation the
            // store does not know.
            for (const ChatSummary &c : shell.store->chats())
                if (c.id == w.model.chatIdAt(row))
                    return shell.store->userActivityAt(c);
            return qint64(-1);
        };
        // Equal times are allowed, since messages posted in quick succession may carry the same
        // one.
        for (int r = 1; r < 30; ++r)
            QVERIFY(activityAt(r - 1) >= activityAt(r));
        // The next post has to reach the model as a live event, so the web socket must be up
        // before it is sent.
        QTRY_VERIFY(shell.store->wsConnected());

        // Only the moves caused by the single post below are to be counted.
        w.moves.clear();
        const qint64 lowest = w.model.chatIdAt(29);
        const qint64 top = w.model.chatIdAt(0);
        server.postMessage(lowest, bob, u"back on top"_s);
        QTRY_COMPARE(w.model.chatIdAt(0), lowest);
        // One rowsMoved takes row 29 to row 0, and the old top slides to row 1 with no signal of
        // its own. A removal followed by an insertion would leave this count at 0.
        QCOMPARE(w.moves.size(), 1);
        QCOMPARE(w.model.chatIdAt(1), top);
        QTRY_VERIFY(w.role(lowest, ConversationListModel::PreviewRole).toString().contains(u"back on top"_s));
        w.noReset();

        // A resync that changes many rows: still no reset.
        for (int i = 0; i < 20; ++i)
            server.postMessage(chats[i], bob, u"burst %1"_s.arg(i));
        QCoro::waitFor(shell.store->resync());
        QTRY_VERIFY(w.role(chats[19], ConversationListModel::PreviewRole).toString().contains(u"burst 19"_s));
        // The twenty burst messages are newer than everything else, so their conversations fill
        // rows 0 to 19, whatever their order among themselves.
        QVERIFY(w.model.rowOf(chats[19]) < 20);
        QCOMPARE(w.model.rowCount(), 30);
        w.noReset();
    }

    void searchFiltersTitlesAndLastMessages()
    {
        UiTest::Shell shell;
        LocalServer &server = *shell.server;
        const qint64 ann = server.addUser(u"ann"_s);
        const qint64 bob = server.addUser(u"bob"_s);
        const qint64 team = server.createGroup(u"Team"_s, ann, {ann, bob});
        const qint64 uber = server.createGroup(u"Über"_s, ann, {ann, bob});
        const qint64 direct = server.createDirect(ann, bob);
        const qint64 paren = server.createGroup(u"Paren"_s, ann, {ann, bob});
        server.postMessage(direct, bob, u"the zeppelin lands"_s);
        server.postMessage(paren, bob, u"call f(x)"_s);
        shell.signIn(u"ann"_s);
        Watched w(shell.store.get());
        QTRY_COMPARE(w.model.rowCount(), 4);

        struct Case {
            QString query;
            QList<qint64> expected;
        };
        // The queries cover case, accents, punctuation and blanks. A query of blanks alone counts
        // as none and so lists all four conversations.
        const QList<Case> cases{
            {u"TEAM"_s, {team}},
            {u"bob"_s, {direct}},           // the untitled direct conversation's title
            {u"uber"_s, {}},                // no diacritic folding
            {u"über"_s, {uber}},
            {u"ZEPPELIN"_s, {direct}},      // a word of the last message
            {u"("_s, {paren}},              // a plain character
            {u" \tteam\t "_s, {team}},      // blanks trimmed
            {u" \t"_s, {team, uber, direct, paren}},
        };
        for (const Case &c : cases) {
            // The rows are read straight after this call, so the filter has to take effect before
            // setQuery returns.
            w.model.setQuery(c.query);
            QList<qint64> got;
            for (int r = 0; r < w.model.rowCount(); ++r)
                got << w.model.chatIdAt(r);
            // Both sides are sorted because this test is about which conversations match, not
            // about their order.
            std::sort(got.begin(), got.end());
            QList<qint64> want = c.expected;
            std::sort(want.begin(), want.end());
            QVERIFY2(got == want, qPrintable(c.query));
        }
        // Clearing the query must bring back the hidden rows by insertion, since a reset would be
        // caught by noReset.
        w.model.setQuery(QString());
        QCOMPARE(w.model.rowCount(), 4);
        w.noReset();
    }

    void rowsFollowTypingBuildsAndWork()
    {
        UiTest::Shell shell;
        LocalServer &server = *shell.server;
        const qint64 ann = server.addUser(u"ann"_s);
        const qint64 bob = server.addUser(u"bob"_s);
        const qint64 cleo = server.addUser(u"cleo"_s);
        const qint64 team = server.createGroup(u"Team"_s, ann, {ann, bob, cleo});
        server.postMessage(team, bob, u"`make` *now*"_s);
        const qint64 quiet = server.createGroup(u"Quiet"_s, ann, {ann, bob});
        shell.signIn(u"ann"_s);
        Watched w(shell.store.get());
        QTRY_COMPARE(w.model.rowCount(), 2);
        QTRY_VERIFY(shell.store->wsConnected());
        // A conversation without messages reads "empty"; a group with a last message reads "group"
        // and names the poster as well.
        QCOMPARE(w.role(quiet, ConversationListModel::SecondLineRole).toString(), u"empty"_s);
        QCOMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"group"_s);
        // The markup of the posted text is turned into rich text: the part in backquotes becomes
        // <tt> and the part between asterisks <i>.
        QCOMPARE(w.role(team, ConversationListModel::PreviewRole).toString(), u"<tt>make</tt> <i>now</i>"_s);
        QCOMPARE(w.role(team, ConversationListModel::PosterNameRole).toString(), u"bob"_s);

        // Created after the first state has settled, so it records only what the typing events
        // below cause.
        QSignalSpy changed(&w.model, &QAbstractItemModel::dataChanged);
        for (const auto &[id, name] : {std::pair{bob, u"bob"_s}, std::pair{cleo, u"cleo"_s}})
            server.pushEvent({{u"type"_s, u"typing"_s},
                              {u"chatId"_s, team},
                              {u"user"_s, QJsonObject{{u"id"_s, id}, {u"username"_s, name}}}});
        // Waiting for both names makes sure that the two events have been handled before the
        // changed rows are looked at.
        QTRY_COMPARE(w.role(team, ConversationListModel::TypingTextRole).toString(), u"bob, cleo are typing…"_s);
        QCOMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"typing"_s);
        // Only the typing conversation's row changed.
        for (const auto &args : std::as_const(changed))
            QCOMPARE(args.at(0).value<QModelIndex>().row(), w.model.rowOf(team));

        server.setBuild(team, u"building"_s, 40, u"upload to store"_s);
        // A running build takes the second line over from typing.
        QTRY_COMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"build"_s);
        QCOMPARE(w.role(team, ConversationListModel::BuildTextRole).toString(), u"Deploying… 40% · upload to store"_s);
        QCOMPARE(w.role(team, ConversationListModel::BuildIconRole).toString(), u"paperplane.fill"_s);
        QCOMPARE(w.role(team, ConversationListModel::BuildPercentRole).toDouble(), 40.0);
        server.setBuild(team, u"done"_s);
        // Nobody's typing has expired yet, so once the build is done the line falls back to
        // "typing" and not to the message preview.
        QTRY_COMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"typing"_s);
        w.noReset();
    }

    // A message of late evening reads as a time until local midnight, then as its date.
    void timeTextsTurnAtMidnight()
    {
        QDateTime start(QDate::currentDate(), QTime(23, 59, 50));
        // Keeps the virtual start at least a minute ahead of the real time. At 23:59:20 today's
        // 23:59:50 is only 30 s away, so tomorrow's is taken; at noon today's is used.
        if (start < QDateTime::currentDateTime().addSecs(60))
            start = start.addDays(1);
        // Switched to virtual before the shell is created, so the store and the model start out on
        // this clock.
        Timing::instance().setVirtual(true, start.toUTC());
        // Puts real time back even when a failed check returns early. Being declared before the
        // shell, it runs only after the shell is gone.
        const auto realTime = qScopeGuard([] { Timing::instance().setVirtual(false); });
        UiTest::Shell shell;
        LocalServer &server = *shell.server;
        // The server keeps a clock of its own; moving it by the difference makes the message carry
        // the late evening time.
        server.advanceClock(start.toMSecsSinceEpoch() - server.clockMs());
        const qint64 ann = server.addUser(u"ann"_s);
        const qint64 bob = server.addUser(u"bob"_s);
        const qint64 late = server.createGroup(u"Late"_s, ann, {ann, bob});
        server.postMessage(late, bob, u"good night"_s);
        shell.signIn(u"ann"_s);
        Watched w(shell.store.get());
        QTRY_COMPARE(w.model.rowCount(), 1);
        const QString before = w.role(late, ConversationListModel::TimeTextRole).toString();
        // A colon tells a time of day from a date, whatever the system locale's exact format.
        QVERIFY2(before.contains(u':'), qPrintable(before));
        QSignalSpy changed(&w.model, &QAbstractItemModel::dataChanged);
        // 150 steps of 100 ms make 15 s, from 23:59:50 to 00:00:05 of the next day. The short wait
        // in each step lets the event loop handle what has come due.
        for (int i = 0; i < 150; ++i) {
            Timing::instance().advance(std::chrono::milliseconds(100));
            QTest::qWait(1);
        }
        // No event was sent since the spy was made, so the change can only come from the passing
        // of time.
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(w.role(late, ConversationListModel::TimeTextRole).toString(),
                 QLocale::system().toString(start.date(), u"dd MMM"_s));
        w.noReset();
    }

    // Two thousand conversations through messages, typing, presence, builds, searches
    // and a resync: the tester finds no fault, nothing resets, and the rows end as a
    // model filled afresh shows them.
    void twoThousandRowSession()
    {
        Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
        const auto realTime = qScopeGuard([] { Timing::instance().setVirtual(false); });
        UiTest::Shell shell;
        LocalServer &server = *shell.server;
        // Seeded an hour ago, so that what the session posts is the newest.
        localserver::LargeSeed{.users = 1000, .chats = 2000, .textLength = 40}.build(server.service().state,
                                                                                       server.clockMs() - 3'600'000);
        const qint64 me = server.userId(u"user1"_s);
        const qint64 agent = server.addUser(u"Claude Code"_s);
        server.setAgentUser(agent);
        QList<qint64> direct;
        // Users 2 to 21 give twenty direct conversations. Each gets a message from the partner,
        // and their positions in the list are used again for presence below.
        for (int i = 2; i <= 21; ++i) {
            direct << server.createDirect(me, server.userId(u"user%1"_s.arg(i)));
            server.postMessage(direct.last(), server.userId(u"user%1"_s.arg(i)), u"hi"_s);
        }
        shell.signIn(u"user1"_s);
        Watched w(shell.store.get());
        // 2000 seeded conversations and the 20 direct ones.
        QTRY_COMPARE(w.model.rowCount(), 2020);
        // A copy taken once. The store's order changes all through the session, but someChat(i)
        // must keep naming the same conversation.
        const QList<ChatSummary> chats = shell.store->chats();
        // 7919 is prime and does not divide 2020, so different values of i below 2020 give
        // different conversations, scattered over the list. someChat(1), for one, is entry 7919 %
        // 2020 = 1859.
        auto someChat = [&](int i) { return chats[(i * 7919) % chats.size()].id; };
        // Takes the last listed member as the poster or typist, and falls back on the signed-in
        // user if the id is not in the copied list.
        auto member = [&](qint64 chatId) {
            for (const ChatSummary &c : chats)
                if (c.id == chatId)
                    return c.members.last().id;
            return me;
        };

        // A burst of messages over 200 conversations.
        qint64 lastChat = 0;
        for (int i = 0; i < 1000; ++i) {
            // The messages go round 200 conversations five times, ending with i = 999 in
            // someChat(199).
            lastChat = someChat(i % 200);
            // One millisecond more for each message makes every one newer than the last, so the
            // final conversation must end up on row 0.
            server.advanceClock(1);
            server.postMessage(lastChat, member(lastChat), u"burst %1"_s.arg(i));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            w.role(lastChat, ConversationListModel::PreviewRole).toString().contains(u"burst 999"_s), 20000);
        QCOMPARE(w.model.chatIdAt(0), lastChat);

        // Typing in 30 conversations, expiring in virtual time.
        for (int i = 0; i < 30; ++i) {
            // Each phase uses its own range of someChat: 0 to 199 for messages, 300 to 329 for
            // typing, 500 to 539 for builds and 600 to 609 for the agent. No state of one phase
            // hides that of another.
            const qint64 c = someChat(300 + i);
            server.pushEvent({{u"type"_s, u"typing"_s},
                              {u"chatId"_s, c},
                              {u"user"_s, QJsonObject{{u"id"_s, member(c)}, {u"username"_s, u"someone"_s}}}});
        }
        QTRY_COMPARE(w.role(someChat(329), ConversationListModel::SecondLineRole).toString(), u"typing"_s);
        // Six virtual seconds in steps of 100 ms, enough for the typing to run out without a real
        // wait of that length.
        for (int i = 0; i < 60; ++i) {
            Timing::instance().advance(std::chrono::milliseconds(100));
            QTest::qWait(1);
        }
        QTRY_VERIFY(w.role(someChat(329), ConversationListModel::SecondLineRole).toString() != u"typing"_s);

        // Presence of the direct partners, on and off.
        for (int i = 0; i < direct.size(); ++i)
            server.pushEvent({{u"type"_s, u"presence"_s},
                              {u"userId"_s, server.userId(u"user%1"_s.arg(i + 2))},
                              {u"online"_s, i % 2 == 0}});
        // Even positions were sent as online and odd ones as offline, so the first partner shows
        // the dot and the second does not.
        QTRY_VERIFY(w.role(direct[0], ConversationListModel::ShowsDotRole).toBool());
        QVERIFY(!w.role(direct[1], ConversationListModel::ShowsDotRole).toBool());

        // Builds in 40 conversations, then done in half of them; the agent at work in 10.
        for (int i = 0; i < 40; ++i)
            server.setBuild(someChat(500 + i), u"building"_s, i * 3, u"compile"_s);
        for (int i = 0; i < 10; ++i)
            server.agentPost(someChat(600 + i), u"💭 Claude is working…\nstep %1"_s.arg(i));
        QTRY_COMPARE(w.role(someChat(539), ConversationListModel::SecondLineRole).toString(), u"build"_s);
        for (int i = 0; i < 20; ++i)
            server.setBuild(someChat(500 + i), u"done"_s);
        // someChat(519) is the last of the twenty finished builds. Those from 520 on stay in
        // progress, so the final comparison also covers rows with a build.
        QTRY_VERIFY(w.role(someChat(519), ConversationListModel::SecondLineRole).toString() != u"build"_s);
        // The status text is the line below the heading of the agent's message: "step 9" for the
        // tenth post.
        QTRY_COMPARE(w.role(someChat(609), ConversationListModel::StatusTextRole).toString(), u"step 9"_s);

        // Searches, keystroke by keystroke, and messages arriving while one is in force.
        for (const QString &q : {u"g"_s, u"gr"_s, u"group 1"_s, u"group 19"_s, u"group 1"_s, u"burst 99"_s})
            w.model.setQuery(q);
        server.advanceClock(1);
        // The query still in force is "burst 99", which "burst 990 again" contains, so the new
        // message has to bring its conversation to the top of the filtered rows.
        server.postMessage(someChat(7), member(someChat(7)), u"burst 990 again"_s);
        QTRY_COMPARE(w.model.chatIdAt(0), someChat(7));
        for (const QString &q : {u"zzz"_s, u" "_s, QString()})
            w.model.setQuery(q);
        QCOMPARE(w.model.rowCount(), 2020);

        // A resync re-reads every conversation.
        QCoro::waitFor(shell.store->resync());
        QTest::qWait(50);
        // The rows are compared below without any retry, so the model has to be up to date at this
        // point.
        w.model.flush();
        w.noReset();

        // The same rows, in the same order, as a model filled now.
        // That fill is one insert of every row and no further change.
        ConversationListModel fresh;
        QSignalSpy inserts(&fresh, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&fresh, &QAbstractItemModel::dataChanged);
        // Called with the spies already attached. The counts are read right after it, so the whole
        // fill must happen inside this call.
        fresh.setStore(shell.store.get());
        QCOMPARE(fresh.rowCount(), w.model.rowCount());
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(changes.size(), 0);
        // Comparing every role on every row shows any text or flag that was left stale by the
        // session's small updates.
        const QList<int> roles = w.model.roleNames().keys();
        for (int r = 0; r < fresh.rowCount(); ++r) {
            QCOMPARE(w.model.chatIdAt(r), fresh.chatIdAt(r));
            for (int role : roles)
                QVERIFY2(w.model.data(w.model.index(r), role) == fresh.data(fresh.index(r), role),
                         qPrintable(u"row %1 role %2"_s.arg(r).arg(QString::fromUtf8(w.model.roleNames()[role]))));
        }
    }

    // A resync of more conversations than one turn reads: the list changes only once
    // every conversation is read, nothing is left unread, and a sign-out while it is
    // still reading drops the rest without holding the list.
    void largeResyncShowsWholeAndStopsAtSignOut()
    {
        UiTest::Shell shell;
        LocalServer &server = *shell.server;
        localserver::LargeSeed{.users = 100, .chats = 700, .textLength = 40}.build(server.service().state,
                                                                                 server.clockMs() - 3'600'000);
        // The store is started without signing in, so the model is attached before the first
        // conversation is read.
        Store &store = shell.startStore();
        Watched w(&store);
        // Counts the insertions, removals and data changes that the model reports while the store
        // is still reading; it has to stay at 0 through both halves of the test.
        int changesWhileReading = 0;
        const auto changed = [&] { changesWhileReading += store.chatsSettling() ? 1 : 0; };
        connect(&w.model, &QAbstractItemModel::rowsInserted, &w.model, changed);
        connect(&w.model, &QAbstractItemModel::rowsRemoved, &w.model, changed);
        connect(&w.model, &QAbstractItemModel::dataChanged, &w.model, changed);
        QSignalSpy settled(&store, &Store::chatsSettled);

        shell.signIn(u"user1"_s);
        // Checked without a retry: all 700 rows must be there when signIn returns.
        QCOMPARE(w.model.rowCount(), 700);
        QVERIFY(!settled.isEmpty());  // read over several turns
        QVERIFY(!store.chatsSettling());
        QCOMPARE(changesWhileReading, 0);
        // Each conversation needs an entry among the previews; a missing one would mean the
        // reading had skipped it.
        for (const ChatSummary &c : store.chats())
            QVERIFY2(store.visiblePreview().contains(c.id), qPrintable(c.displayTitle(std::nullopt)));
        w.noReset();

        // Signed out in the middle of the next resync's reading.
        bool signedOut = false;
        QTimer everyTurn;
        // An interval of 0 fires on every turn of the event loop, so the timer gets its chance
        // between two portions of the reading.
        everyTurn.setInterval(0);
        connect(&everyTurn, &QTimer::timeout, &store, [&] {
            if (!signedOut && store.chatsSettling()) {
                // Set only while the store is settling, so it proves that the sign-out fell in the
                // middle of the reading; it also keeps logout from being called twice.
                signedOut = true;
                store.logout();
            }
        });
        everyTurn.start();
        // Not awaited here: the retries below turn the event loop, which runs the resync and the
        // timer side by side.
        auto resync = store.resync();
        QTRY_VERIFY_WITH_TIMEOUT(signedOut, 10000);
        QTRY_VERIFY(!store.chatsSettling());
        QTRY_COMPARE(w.model.rowCount(), 0);
        // Removed rows are counted as well, so if the list was emptied by removal, that came after
        // the reading had stopped.
        QCOMPARE(changesWhileReading, 0);
    }
};

QTEST_MAIN(TestConversationList)
#include "tst_conversation_list.moc"
