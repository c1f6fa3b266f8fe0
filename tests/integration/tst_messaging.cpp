// Conversation history and messaging against the local chat server: sending
// under temporary ids, opening without holes, older pages, the REST refresh of
// an extra server's conversation, message actions on an extra server, and late
// replies after a logout.
#include "MessagingTestKit.h"

#include "TestGeocoder.h"

#include "store/MessageListModel.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace MessagingTest;

// Each test builds its own World: a Store (w.s) facing a primary local server (w.B) and, after
// joinExtra(), a second one (w.X). A test seeds the servers and the store, runs store coroutines
// with QCoro::waitFor, then compares the store's state with what the servers logged. Ids on the
// extra server are raw there and global in the store, so many checks compare one form with the
// other.
class TstMessaging : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and again for each data row, so a test that
    // changes these two values can't affect the next one.
    void init()
    {
        Timing::instance().ccReplyInterval = Timing::ms(5);
        Timing::instance().ccReplyPolls = 3;
    }

    // Follows sends from the local copy to the server's copy, then a refused send, then a send
    // without a client. The model is attached throughout, so the list changes are also checked as
    // row operations.
    void sendingUnderTemporaryIds()
    {
        World w;
        const qint64 A = w.B->createDirect(w.U, w.bot);
        w.B->postMessage(A, w.U, QStringLiteral("a"));
        w.B->postMessage(A, w.bot, QStringLiteral("b"));
        w.s->upsertChat(chatOf(*w.B, A, w.U, 0));
        w.s->setMessages({{A, serverHistory(*w.B, A)}});
        MessageListModel model(w.s.get());
        // Checks the model's consistency whenever it signals a change and reports a violation as a
        // failure of this test, even where no line below looks at the model.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChatId(A);
        // Created after setChatId(), so that a reset caused by choosing the conversation is not
        // counted; the check for zero resets further down covers the sends alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        // The server handles the three posts at once but holds each answer back for 300 ms. That
        // leaves time to look at the temporary copies before a reply can replace them.
        auto slow = fault("POST", QStringLiteral("api/chats/%1/messages").arg(A), 0, {}, 300);
        slow.times = 3;
        slow.after = true;
        w.B->addFault(slow);
        // A QCoro task starts running when it is called, so the local copies already exist after
        // these three calls although nothing has been awaited. Awaiting each send in turn would
        // never show the three copies together.
        auto one = w.s->sendMessage(A, QStringLiteral("one"));
        auto two = w.s->sendMessage(A, QStringLiteral("two"));
        auto three = w.s->sendMessage(A, QStringLiteral("three"), std::nullopt, true);
        // Temporary ids count down from -1 and the copies go after the stored messages in sending
        // order, so the list is not sorted by number while sends are pending.
        QCOMPARE(ids(w.s->messages()[A]), (QList<qint64>{1, 2, -1, -2, -3}));
        for (const auto &m : w.s->messages()[A].mid(2)) {
            QVERIFY(m.isPending);
            QCOMPARE(m.senderId, w.U);
        }
        // The fourth argument of sendMessage marks a priority send, which puts this marker before
        // the text. The literal is split because C is a hexadecimal digit: written in one piece,
        // the escape would swallow the letters after \x02.
        QCOMPARE(w.s->messages()[A].last().text, QStringLiteral("\x02" "CCNOW" "three"));
        QCOMPARE(findChat(*w.s, A)->lastMessage->id, -3);

        QCoro::waitFor(std::move(one));
        QCoro::waitFor(std::move(two));
        QCoro::waitFor(std::move(three));
        // Each copy replaced by the server's copy (the agent's answers are not merged
        // here: no socket), in ascending server ids.
        QStringList texts;
        QList<qint64> got = ids(w.s->messages()[A]);
        for (const auto &m : w.s->messages()[A]) {
            texts << m.text;
            QVERIFY(!m.isPending);
        }
        QCOMPARE(texts, (QStringList{"a", "b", "one", "two", QStringLiteral("\x02" "CCNOW" "three")}));
        // Ascending order with a positive first id proves that no temporary id is left anywhere in
        // the list.
        QVERIFY(std::is_sorted(got.begin(), got.end()) && got.first() > 0);
        const qint64 lastId = got.last();
        // The priority send asked the host to stop.
        bool stopPosted = false;
        // The control message is JSON carried inside a JSON string, so its quotes are escaped in
        // the request body. The search text therefore contains backslashes: \"op\":\"stop\".
        for (const auto &e : w.B->requestLog())
            if (e.method == "POST" && e.body.contains("CCCTL") && e.body.contains("\\\"op\\\":\\\"stop\\\""))
                stopPosted = true;
        QVERIFY(stopPosted);
        // Drops the stop request just found; otherwise the check after the failed send would find
        // it again.
        w.B->clearLogs();

        // A failed send: the copy goes, the former last message comes back.
        w.B->addFault(fault("POST", QStringLiteral("api/chats/%1/messages").arg(A), 500, R"({"error":"boom"})"));
        // This is a priority send too. The rule answers 500, so the copy with id -4 has to
        // disappear and the list has to equal the one saved before.
        QCoro::waitFor(w.s->sendMessage(A, QStringLiteral("four"), std::nullopt, true));
        QCOMPARE(ids(w.s->messages()[A]), got);
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("boom")));
        QCOMPARE(findChat(*w.s, A)->lastMessage->id, lastId);
        // The stop request may only follow a message that was accepted; a refused priority send
        // must not interrupt the host.
        for (const auto &e : w.B->requestLog())
            QVERIFY(!e.body.contains("CCCTL"));
        // Four sends used -1 to -4. The failed one does not give its number back, so a temporary
        // id is not used twice.
        QCOMPARE(w.s->nextTempId(), -5);
        // Appending, replacing and withdrawing copies must reach the model as row changes. A reset
        // would make an attached view rebuild itself.
        QCOMPARE(resets.size(), 0);

        // No client: no trace at all.
        w.s->setServerURLString(QString());
        // With an empty server address the send has to end before it takes a temporary id, which
        // is why the counter still stands at -5.
        QCoro::waitFor(w.s->sendMessage(A, QStringLiteral("lost")));
        QCOMPARE(w.s->nextTempId(), -5);
    }

    // A reply target is known to the store by its global id, while the server that receives the
    // post knows only its own raw ids. The test checks that the store translates the id back and
    // picks the right server.
    void replyToExtraMessageSendsRawId()
    {
        World w;
        w.joinExtra();
        const qint64 rawChat = w.X->createDirect(w.xU, w.xAnn);
        const QJsonObject m42 = w.X->postMessage(rawChat, w.xAnn, QStringLiteral("hi"));
        const qint64 X = IDCodec::encode(rawChat, 1);
        // With the socket marked as up, a send to an extra server starts no follow-up reads;
        // burstAfterExtraSend checks that rule itself.
        w.s->setExtraWSConnected({{1, true}});
        Message target = decode<Message>(m42);
        // The decoded message still has the ids of its own server. remap() gives it the global
        // form that a message picked from the store would have.
        w.s->remap(target, 1);
        QCoro::waitFor(w.s->sendMessage(X, QStringLiteral("re"), target));
        const auto posts = requests(*w.X, QStringLiteral("api/chats/%1/messages").arg(rawChat), "POST");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(posts[0].body).object().value("replyTo").toInteger(), m42.value("id").toInteger());
        // The same raw chat number could exist on the primary server, so a post sent there by
        // mistake would land in a different conversation.
        QVERIFY(requests(*w.B, QStringLiteral("api/chats/%1/messages").arg(rawChat), "POST").isEmpty());
        // The stored copy is a global id of server 1.
        QCOMPARE(IDCodec::serverId(w.s->messages()[X].last().id), 1);
    }

    // The rows give the server index used by IDCodec: 0 for the primary, 1 for the extra server.
    // Both must page in the same way.
    void olderPages_data()
    {
        QTest::addColumn<qint64>("server");
        QTest::newRow("primary") << qint64(0);
        QTest::newRow("extra") << qint64(1);
    }
    // Loads one older page while a second call overlaps it, then loads a page that shares a
    // message with the held history.
    void olderPages()
    {
        QFETCH(qint64, server);
        World w;
        w.joinExtra();
        LocalServer &S = server == 0 ? *w.B : *w.X;
        const qint64 me = server == 0 ? w.U : w.xU;
        const qint64 other = S.addUser(QStringLiteral("peer"));
        const qint64 raw = S.createDirect(me, other);
        for (int i = 0; i < 150; ++i)
            S.postMessage(raw, other, QStringLiteral("m%1").arg(i));
        const qint64 Y = IDCodec::encode(raw, server);
        // The fresh server numbers its messages 1 to 150, so leaving out the first 100 gives the
        // store 101 to 150.
        QList<Message> newest = serverHistory(S, raw, server).mid(100);
        w.s->setMessages({{Y, newest}});
        w.s->setHasMore({{Y, true}});
        MessageListModel model(w.s.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChatId(Y);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

        // Both calls are started before either is awaited, so the second finds the first still
        // loading. It must return without a request of its own, and the loading mark must be gone
        // once both have ended.
        auto first = w.s->loadOlder(Y);
        auto second = w.s->loadOlder(Y);
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QVERIFY(!w.s->loadingOlder().contains(Y));
        const auto gets = requests(S, QStringLiteral("api/chats/%1/messages").arg(raw));
        QCOMPARE(gets.size(), 1);
        // The page is asked for below the oldest held message, 101. The number is the raw id in
        // both data rows; a global id would mean nothing to the extra server.
        QVERIFY(gets[0].target.contains("before=101"));
        // A page holds 50 messages, so 51 to 100 now stand before 101 to 150. Ids 1 to 50 are
        // still on the server, which is why more must be reported.
        QCOMPARE(ids(w.s->messages()[Y]), range(51, 150, server));
        QCOMPARE(w.s->hasMore()[Y], true);
        // The whole page must arrive as one insertion of rows 0 to 49 at the top. The second and
        // third signal arguments are the first and last new row.
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(inserts[0].at(1).toInt(), 0);
        QCOMPARE(inserts[0].at(2).toInt(), 49);

        // An older page that repeats an id already loaded leaves it once.
        w.s->setMessages({{Y, serverHistory(S, raw, server).mid(100)}});
        w.s->setHasMore({{Y, true}});
        // Index 50 holds id 51 and index 100 holds id 101, so this page has 51 entries and its
        // last one is the oldest message already held.
        QJsonArray page;
        for (int i = 50; i <= 100; ++i)  // 51..101
            page.append(S.messages(raw)[i]);
        S.addFault(fault("GET", QStringLiteral("api/chats/%1/messages").arg(raw), 200,
                         json(QJsonObject{{"messages", page}})));
        QCoro::waitFor(w.s->loadOlder(Y));
        QTRY_VERIFY(!w.s->loadingOlder().contains(Y));
        // 51 to 100 are added and 101 stays single, giving 100 messages. Joining the lists without
        // comparing ids would give 101.
        QCOMPARE(ids(w.s->messages()[Y]), range(51, 150, server));
    }

    void openingLeavesNoHole_data()
    {
        QTest::addColumn<qint64>("server");
        QTest::newRow("primary") << qint64(0);
        QTest::newRow("extra") << qint64(1);
    }
    // The store holds 1 to 100 and misses 130 newer messages, more than two pages. Reading only
    // the newest page would put 181 to 230 right after 100 and hide the gap, so opening has to
    // read on until it meets what is held.
    void openingLeavesNoHole()
    {
        QFETCH(qint64, server);
        World w;
        w.joinExtra();
        LocalServer &S = server == 0 ? *w.B : *w.X;
        const qint64 me = server == 0 ? w.U : w.xU;
        const qint64 other = S.addUser(QStringLiteral("peer"));
        const qint64 raw = S.createDirect(me, other);
        for (int i = 0; i < 100; ++i)
            S.postMessage(raw, other, QStringLiteral("m%1").arg(i));
        const qint64 P = IDCodec::encode(raw, server);
        QList<Message> stored = serverHistory(S, raw, server);
        // A copy that was never sent is in no page from the server. A merge that kept only what
        // the pages contain would lose it.
        Message unsent;
        unsent.id = -1;
        unsent.chatId = P;
        unsent.isPending = true;
        if (server != 0)
            stored.append(unsent);
        w.s->setMessages({{P, stored}});
        w.s->setHasMore({{P, false}});
        // These become 101 to 230 on the server. The store is not told about them, so it can find
        // them only by reading.
        for (int i = 0; i < 130; ++i)
            S.postMessage(raw, other, QStringLiteral("n%1").arg(i));
        S.clearLogs();
        MessageListModel model(w.s.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChatId(P);

        // The two kinds of server are read through different methods, and both have to produce the
        // same requests and the same merged list.
        if (server == 0)
            QCoro::waitFor(w.s->openConversation(P));
        else
            QCoro::waitFor(w.s->refreshExtraConversation(P));
        QStringList targets;
        for (const auto &e : requests(S, QStringLiteral("api/chats/%1/messages").arg(raw)))
            targets << QString::fromUtf8(e.target.mid(e.target.indexOf('?') + 1));
        // The pages are 181 to 230, 131 to 180 and 81 to 130. The third reaches into the held 1 to
        // 100, so no fourth is needed. The ids after "before" are raw for the extra server as
        // well.
        QCOMPARE(targets, (QStringList{"limit=50", "limit=50&before=181", "limit=50&before=131"}));
        // The unsent copy stays behind the newest server message even though its id is the
        // smallest number in the list.
        QList<qint64> want = range(1, 230, server);
        if (server != 0)
            want.append(-1);
        QCOMPARE(ids(w.s->messages()[P]), want);
        // The flag was stored as false and ends as true, although id 1 is held. A later
        // loadOlder() can settle it, as the loop in reopeningAfterMissedMessagesFillsTheHole does.
        QCOMPARE(w.s->hasMore()[P], true);
    }

    // Messages sent while the link was down reach no history through events. When the
    // re-read that follows the new socket fails, the history keeps a hole below the live
    // messages that arrive afterwards; opening it again reads its whole range, so the
    // hole is filled and the start of the history is not claimed over it.
    void reopeningAfterMissedMessagesFillsTheHole()
    {
        World w;
        const qint64 peer = w.B->addUser(QStringLiteral("peer"));
        const qint64 chat = w.B->createDirect(w.U, peer);
        for (int i = 0; i < 60; ++i)
            w.B->postMessage(chat, peer, QStringLiteral("m%1").arg(i));
        w.s->setMessages({{chat, serverHistory(*w.B, chat)}});
        w.s->setHasMore({{chat, false}});
        w.s->setSelectedChatId(chat);
        // Sent while the store had no link.
        for (int i = 0; i < 60; ++i)
            w.B->postMessage(chat, peer, QStringLiteral("n%1").arg(i));
        const QString path = QStringLiteral("api/chats/%1/messages").arg(chat);
        // The rule is used up by one request, so it breaks the first read after connecting and
        // lets the later ones through.
        w.B->addFault(fault("GET", path, 500, R"({"error":"busy"})"));
        w.s->connectWS();
        QTRY_VERIFY(w.s->wsConnected());
        // The failed read must be over before the live message is posted. The log entry is written
        // when the answer goes out, so seeing it here fixes that order.
        QTRY_VERIFY(!requests(*w.B, path).isEmpty());
        // The store now holds 1 to 60 and 121, with 61 to 120 missing between them.
        const Message live = decode<Message>(w.B->postMessage(chat, peer, QStringLiteral("live")));
        QTRY_VERIFY(ids(w.s->messages().value(chat)).contains(live.id));

        // The newest page is 72 to 121, which already meets the held 121. Stopping at that first
        // match would leave 61 to 71 missing for good, so one shared message does not prove that
        // the history is continuous.
        QCoro::waitFor(w.s->openConversation(chat));
        // The limit of five rounds ends the test with a failed comparison, not an endless loop, if
        // the flag never clears.
        for (int i = 0; i < 5 && w.s->hasMore().value(chat); ++i)
            QCoro::waitFor(w.s->loadOlder(chat));
        QCOMPARE(ids(w.s->messages().value(chat)), ids(serverHistory(*w.B, chat)));
        QCOMPARE(w.s->hasMore().value(chat), false);
    }

    // Events that arrive while a conversation's first page is on its way (a history not
    // held takes none) are applied to the page once it is stored: an edit, a deletion
    // and a new message are neither lost nor undone by the older page.
    void firstPageKeepsEarlyEvents()
    {
        // No socket is connected here. The early events are made by calling the store's methods
        // directly, which gives full control over when they happen.
        World w;
        const qint64 peer = w.B->addUser(QStringLiteral("peer"));
        const qint64 chat = w.B->createDirect(w.U, peer);
        for (int i = 0; i < 5; ++i)
            w.B->postMessage(chat, peer, QStringLiteral("m%1").arg(i));
        const QString path = QStringLiteral("api/chats/%1/messages").arg(chat);
        // The page is read at once and answered three seconds later (room for a loaded machine).
        w.B->addFault({.method = "GET", .path = path, .delayMs = 3000, .after = true});
        bool opened = false;
        // The store, the id and the flag are passed as parameters because a coroutine copies its
        // parameters into its own frame. Captures would live in the temporary lambda object, which
        // is gone after this statement while the coroutine is still waiting.
        auto open = [](Store *s, qint64 id, bool *done) -> QCoro::Task<> {
            co_await s->openConversation(id);
            *done = true;
        }(w.s.get(), chat, &opened);
        // The request log is written when the answer goes out; the used-up rule shows
        // that the page was read and its answer is still held back.
        QTRY_COMPARE(w.B->faultsLeft(), 0);
        // An empty log means that the answer has not gone out, so what follows really happens
        // between the reading of the page and its arrival.
        QVERIFY(requests(*w.B, path).isEmpty());

        // This is the same content as the page on its way: five messages, with the old text of the
        // third and with the fourth still present.
        QList<Message> history = serverHistory(*w.B, chat);
        Message edited = history[2];
        edited.text = QStringLiteral("edited meanwhile");
        edited.editedAt = 99;
        w.s->upsertMessage(edited);
        w.s->removeMessage(chat, history[3].id);
        // Posted after the page was read, so the page cannot contain it. It can reach the history
        // only through the upsert that follows.
        const Message fresh = decode<Message>(w.B->postMessage(chat, peer, QStringLiteral("new")));
        w.s->upsertMessage(fresh);
        // The early events must not create a history by themselves. One built from just the edited
        // and the new message would look loaded while the others were missing.
        QVERIFY(!w.s->messages().contains(chat));

        QTRY_VERIFY(opened);
        const QList<Message> got = w.s->messages().value(chat);
        // The fourth message stays deleted although the page still brings it, and the new one
        // follows although the page lacks it.
        QCOMPARE(ids(got), (QList<qint64>{history[0].id, history[1].id, history[2].id, history[4].id, fresh.id}));
        QCOMPARE(got[2].text, QStringLiteral("edited meanwhile"));

        // Prefetching after a resynchronisation keeps them the same way.
        const qint64 other = w.B->createDirect(w.U, w.B->addUser(QStringLiteral("cy")));
        const QJsonObject first = w.B->postMessage(other, w.U, QStringLiteral("x"));
        const QString otherPath = QStringLiteral("api/chats/%1/messages").arg(other);
        w.B->clearLogs();
        w.B->addFault({.method = "GET", .path = otherPath, .delayMs = 500, .after = true});
        // resync() ends before the prefetched page has arrived, so the page is still being held
        // back when the deletion below is made.
        QCoro::waitFor(w.s->resync());
        QTRY_COMPARE(w.B->faultsLeft(), 0);
        QVERIFY(!w.s->messages().contains(other));
        w.s->removeMessage(other, first.value("id").toInteger());
        QTRY_VERIFY(w.s->messages().contains(other));
        // The page brings one message, which was deleted meanwhile. The conversation must then be
        // held with an empty list, which is different from not being held at all.
        QVERIFY(w.s->messages().value(other).isEmpty());
    }

    // Refreshes a patchy local history with the newest page, 11 to 60. Inside that range the
    // server's version wins; an older message and an unsent copy outside it are kept.
    void extraRefreshMerge()
    {
        World w;
        w.joinExtra();
        const qint64 raw = w.X->createDirect(w.xU, w.xAnn);
        for (int i = 0; i < 60; ++i)
            w.X->postMessage(raw, w.xAnn, QStringLiteral("m%1").arg(i));
        const qint64 X = IDCodec::encode(raw, 1);
        w.s->upsertChat(chatOf(*w.X, raw, w.xU, 1));
        // Local: 5, 20 (deleted on the server since), 21, and an unsent copy.
        QList<Message> local = serverHistory(*w.X, raw, 1);
        // Index 4 is id 5, index 19 is id 20 and index 20 is id 21. Only id 5 lies below the page
        // that will be read.
        QList<Message> kept{local[4], local[19], local[20]};
        // Only the local text of id 20 is changed; the server still has it as m19, so the refresh
        // has to bring that text back.
        kept[1].text = QStringLiteral("stale");
        Message unsent;
        unsent.id = -1;
        unsent.chatId = X;
        unsent.isPending = true;
        kept.append(unsent);
        w.s->setMessages({{X, kept}});
        w.s->setSelectedChatId(X);
        // The poll reads typing only while the server's socket is down.
        w.s->closeExtraWS(1);
        QCoro::waitFor(w.s->refreshExtraConversation(X));
        // Expected are 5 from the local list, 11 to 60 from the page, and the unsent copy at the
        // end. The ids 6 to 10 are on neither side.
        QList<qint64> want{IDCodec::encode(5, 1)};
        want += range(11, 60, 1);
        want.append(-1);
        QCOMPARE(ids(w.s->messages()[X]), want);
        // Row 0 is id 5 and row 1 is id 11, so row 10 is id 20, the message whose local text was
        // stale.
        QCOMPARE(w.s->messages()[X][10].text, QStringLiteral("m19"));
        QCOMPARE(w.s->hasMore()[X], true);
        // The conversation's last message is the newest one from the server, not the unsent copy
        // that stands after it in the history.
        QCOMPARE(findChat(*w.s, X)->lastMessage->id, IDCodec::encode(60, 1));
        // The read report goes out on its own, beside the poll.
        QTRY_COMPARE(requests(*w.X, QStringLiteral("api/chats/%1/read").arg(raw), "POST").size(), 1);
        QVERIFY(w.s->typing().contains(X));
    }

    // After a send to an extra server whose socket is down, the store reads the conversation again
    // several times to pick up answers. A virtual clock makes the waits exact, so the test can
    // check the moment of the second read.
    void burstAfterExtraSend()
    {
        // Declared and installed before World, so the store uses this clock from its start and the
        // clock outlives the store when the locals are destroyed.
        Timing virt;
        virt.setVirtual(true);
        Timing::install(&virt);
        World w;
        w.joinExtra();
        const qint64 raw = w.X->createDirect(w.xU, w.xAnn);
        const qint64 X = IDCodec::encode(raw, 1);
        w.s->upsertChat(chatOf(*w.X, raw, w.xU, 1));
        w.s->setMessages({{X, {}}});
        w.s->setSelectedChatId(X);
        const QString path = QStringLiteral("api/chats/%1/messages").arg(raw);
        // A refresh ends when its typing reply is applied; only then does the next wait start.
        QSignalSpy typed(w.s.get(), &StoreState::typingChanged);
        QCoro::waitFor(w.s->sendMessage(X, QStringLiteral("hi")));
        // Each wait starts when the previous refresh (page, then typing) has ended.
        const QString typingPath = QStringLiteral("api/chats/%1/typing").arg(raw);
        QTRY_COMPARE(requests(*w.X, typingPath).size(), 1);
        QTRY_VERIFY(typed.count() >= 1);
        // The next wait has to be running before the clock is moved. If the clock advanced
        // earlier, the time would pass before the wait began and the counts below would be wrong.
        settle();
        QCOMPARE(requests(*w.X, path).size(), 1);
        // Nothing at 399 ms and a second read one millisecond later fix the first wait at exactly
        // 400 ms.
        virt.advance(Timing::ms(399));
        settle();
        QCOMPARE(requests(*w.X, path).size(), 1);
        virt.advance(Timing::ms(1));
        QTRY_COMPARE(requests(*w.X, typingPath).size(), 2);
        QTRY_VERIFY(typed.count() >= 2);
        settle();
        QCOMPARE(requests(*w.X, path).size(), 2);
        // Leaving the conversation must end the series: another 2400 ms of virtual time brings no
        // further read.
        w.s->setSelectedChatId(std::nullopt);
        virt.advance(Timing::ms(900));
        settle();
        virt.advance(Timing::ms(1500));
        settle();
        QCOMPARE(requests(*w.X, path).size(), 2);
        // Socket up at the send: no burst.
        w.s->setSelectedChatId(X);
        w.s->setExtraWSConnected({{1, true}});
        w.X->clearLogs();
        QCoro::waitFor(w.s->sendMessage(X, QStringLiteral("again")));
        virt.advance(Timing::ms(5000));
        settle();
        // requests() counts GET when no method is named, so the post made by the send itself does
        // not appear here.
        QCOMPARE(requests(*w.X, path).size(), 0);
        // The installed clock is a local variable, so it must be taken out before the function
        // ends; init() of the next test uses Timing::instance() again.
        Timing::install(nullptr);
    }

    // Edits, pins, forwards and deletes a message of the extra server. Each request has to go to
    // w.X with the raw id, while the store applies the answer under the global id.
    void actionsOnExtraServer()
    {
        World w;
        w.joinExtra();
        const qint64 raw = w.X->createDirect(w.xU, w.xAnn);
        const qint64 X = IDCodec::encode(raw, 1);
        const QJsonObject posted = w.X->postMessage(raw, w.xU, QStringLiteral("orig"));
        const qint64 rawId = posted.value("id").toInteger();
        w.s->upsertChat(chatOf(*w.X, raw, w.xU, 1));
        w.s->setMessages({{X, serverHistory(*w.X, raw, 1)}});
        Message m = w.s->messages()[X].last();
        const qint64 P = w.B->createDirect(w.U, w.bot);
        w.s->upsertChat(chatOf(*w.B, P, w.U, 0));

        QCoro::waitFor(w.s->editMessage(m, QStringLiteral("fixed")));
        QCOMPARE(requests(*w.X, QStringLiteral("api/messages/%1").arg(rawId), "PATCH").size(), 1);
        QCOMPARE(w.s->messages()[X].last().text, QStringLiteral("fixed"));
        QCOMPARE(w.s->messages()[X].last().id, m.id);
        // The edited message is also the conversation's last one, so its copy in the conversation
        // list has to change together with the history.
        QCOMPARE(findChat(*w.s, X)->lastMessage->text, QStringLiteral("fixed"));

        QCoro::waitFor(w.s->setPinned(m, true));
        QCOMPARE(requests(*w.X, QStringLiteral("api/messages/%1/pin").arg(rawId), "POST").size(), 1);
        QCOMPARE(findChat(*w.s, X)->pinnedMessage->id, m.id);
        // An answer stored without translating its ids would show up as a conversation under the
        // raw number.
        QVERIFY(!findChat(*w.s, raw));

        w.X->addFault(fault("PATCH", QStringLiteral("api/messages/%1").arg(rawId), 403, R"({"error":"not yours"})"));
        QCoro::waitFor(w.s->editMessage(m, QStringLiteral("again")));
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("not yours")));
        // A refused edit leaves the previous text in place, so the new text must not remain in the
        // history when the server says no.
        QCOMPARE(w.s->messages()[X].last().text, QStringLiteral("fixed"));

        // The total of both logs is compared before and after, because forwarding between servers
        // has to be turned down by the store itself without asking either of them.
        const auto before = w.B->requestLog().size() + w.X->requestLog().size();
        QVERIFY(!QCoro::waitFor(w.s->forward(m, P)));
        QCOMPARE(w.B->requestLog().size() + w.X->requestLog().size(), before);
        QCOMPARE(w.s->lastError(),
                 std::optional<QString>(QStringLiteral("This message can't be forwarded to a conversation on another server")));

        QCoro::waitFor(w.s->deleteMessage(m));
        QCOMPARE(requests(*w.X, QStringLiteral("api/messages/%1").arg(rawId), "DELETE").size(), 1);
        QVERIFY(w.s->messages()[X].isEmpty());
        // The primary's log was not cleared in this test, so this covers the edit, the pin, the
        // refused edit and the deletion together.
        for (const auto &e : w.B->requestLog())
            QVERIFY(!e.path.startsWith(QLatin1String("api/messages")));
    }

    // The answer to a send arrives after the logout. It belongs to a session that has ended, so it
    // must neither change the error shown nor lead to a stop request.
    void lateReplyAfterLogoutIsDropped()
    {
        World w;
        const qint64 A = w.B->createDirect(w.U, w.bot);
        w.s->upsertChat(chatOf(*w.B, A, w.U, 0));
        w.s->setMessages({{A, {}}});
        w.s->setLastError(QStringLiteral("earlier"));
        w.B->addFault(fault("POST", QStringLiteral("api/chats/%1/messages").arg(A), 500, R"({"error":"late"})", 300));
        // The send is started but not awaited, so the logout happens during the 300 ms in which
        // its answer is held back.
        auto send = w.s->sendMessage(A, QStringLiteral("x"), std::nullopt, true);
        w.s->logout();
        QCoro::waitFor(std::move(send));
        settle();
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("earlier")));
        for (const auto &e : w.B->requestLog())
            QVERIFY(!e.body.contains("CCCTL"));
    }

    void profileSaves()
    {
        World w;
        w.joinExtra();
        // The user list needs an entry for the own account, so that the last check can see a new
        // name reach both places that hold it.
        w.s->setUsers({*w.s->me()});
        const QString patchMe = QStringLiteral("api/me");
        // Reads the newest PATCH afresh at each call. At least one must have been logged, since
        // last() requires a list that is not empty.
        auto lastPatch = [&] { return QJsonDocument::fromJson(requests(*w.B, patchMe, "PATCH").last().body).object(); };

        // The default geocoder cannot place anything: saved without coordinates.
        QVERIFY(QCoro::waitFor(w.s->updateAddress(QStringLiteral("10 Rue de Rivoli"))));
        QCOMPARE(lastPatch().value("address").toString(), QStringLiteral("10 Rue de Rivoli"));
        QVERIFY(!lastPatch().contains("lat") && !lastPatch().contains("lon"));
        // The address itself was saved and the call returned true; lastError here only tells the
        // user that the place was not found.
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("Address saved, but it couldn't be located on the map")));

        auto geo = std::make_shared<TestGeocoder>();
        // The geocoder offers two places for this address. The coordinates checked below show that
        // the first is used.
        geo->places.insert(QStringLiteral("10 Rue de Rivoli"), {GeoPlace{48.8566, 2.3522}, GeoPlace{1, 1}});
        w.s->setGeocoder(geo);
        QVERIFY(QCoro::waitFor(w.s->updateAddress(QStringLiteral("10 Rue de Rivoli"))));
        QCOMPARE(lastPatch().value("lat").toDouble(), 48.8566);
        QCOMPARE(lastPatch().value("lon").toDouble(), 2.3522);
        QCOMPARE(w.s->lastError(), std::nullopt);
        QVERIFY(QCoro::waitFor(w.s->updateAddress(QString())));
        // The count is still one from the save before: removing the address must not ask the
        // geocoder, and having no coordinates is then no reason for a message.
        QCOMPARE(geo->calls.size(), 1);
        QCOMPARE(lastPatch().value("address").toString(), QString());
        QCOMPARE(w.s->lastError(), std::nullopt);

        // The photo: refused by the primary, still copied to the extra server.
        w.B->addFault(fault("POST", QStringLiteral("api/me/avatar"), 500, R"({"error":"too big"})"));
        QCoro::waitFor(w.s->uploadAvatar(QByteArray("\xff\xd8jpeg")));
        // The copy to the extra server succeeds, and that must not wipe out the error from the
        // primary.
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("too big")));
        QCOMPARE(requests(*w.X, QStringLiteral("api/me/avatar"), "POST").size(), 1);

        // A refused user name leaves me as it was.
        const User before = *w.s->me();
        w.B->addFault(fault("PATCH", patchMe, 409, R"({"error":"taken"})"));
        QVERIFY(!QCoro::waitFor(w.s->updateUsername(QStringLiteral("bob"))));
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("taken")));
        QCOMPARE(*w.s->me(), before);
        // The rule was used up by the refused attempt, so this one reaches the server's normal
        // handling.
        QVERIFY(QCoro::waitFor(w.s->updateUsername(QStringLiteral("newname"))));
        QCOMPARE(w.s->me()->username, QStringLiteral("newname"));
        QCOMPARE(w.s->users().first().username, QStringLiteral("newname"));
    }

    // Goes through deleting, leaving, renaming and role changes in one World. The later parts rely
    // on the earlier ones: the extra server is forgotten on the way and has to be joined again.
    void conversationsAndMembers()
    {
        World w;
        w.joinExtra();
        const qint64 rawX = w.X->createDirect(w.xU, w.xAnn);
        const qint64 X = IDCodec::encode(rawX, 1);
        w.s->upsertChat(chatOf(*w.X, rawX, w.xU, 1));
        w.s->setMessages({{X, {}}});
        w.s->setSelectedChatId(X);

        // Used up by the first deletion, so the same call succeeds the second time. That explains
        // the count of two DELETE requests below.
        w.X->addFault(fault("DELETE", QStringLiteral("api/chats/%1").arg(rawX), 500, R"({"error":"locked"})"));
        QCoro::waitFor(w.s->deleteChat(X));
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("locked")));
        QVERIFY(findChat(*w.s, X));
        QCoro::waitFor(w.s->deleteChat(X));
        QCOMPARE(requests(*w.X, QStringLiteral("api/chats/%1").arg(rawX), "DELETE").size(), 2);
        // Only the accepted deletion removes the conversation, and its history and the selection
        // must go with it; otherwise the store would keep pointing at something that no longer
        // exists.
        QVERIFY(!findChat(*w.s, X));
        QVERIFY(!w.s->messages().contains(X));
        QCOMPARE(w.s->selectedChatId(), std::nullopt);
        // It was server 1's last conversation: the server is forgotten, and the primary
        // server is asked to drop its link.
        QVERIFY(w.s->extraServers().isEmpty());
        QVERIFY(!w.s->serverTokens().contains(1));
        // Waits because this request may go out after deleteChat() has ended.
        QTRY_COMPARE(requests(*w.B, QStringLiteral("api/servers"), "DELETE").size(), 1);
        QCOMPARE(QJsonDocument::fromJson(requests(*w.B, QStringLiteral("api/servers"), "DELETE")[0].body)
                     .object().value("url").toString(), baseText(*w.X));

        // Leaving a group of server 1 sends the own account id there.
        w.joinExtra();
        const qint64 rawZ = w.X->createGroup(QStringLiteral("g"), w.xAnn, {w.xU, w.xAnn});
        const qint64 Z = IDCodec::encode(rawZ, 1);
        ChatSummary z = chatOf(*w.X, rawZ, w.xU, 1);
        // The store holds members under mapped ids, in which the own account of server 1 is w.U.
        // Without the mapping, removing w.U would find no match in the member list.
        for (auto &u : z.members)
            u.id = w.s->mapUserId(u.id, 1);
        w.s->upsertChat(z);
        QCoro::waitFor(w.s->removeChatMember(Z, w.U));
        // The caller names w.U, but server 1 knows the same person as w.xU, so that number must
        // appear in the path.
        QCOMPARE(requests(*w.X, QStringLiteral("api/chats/%1/members/%2").arg(rawZ).arg(w.xU), "DELETE").size(), 1);
        for (const auto &u : findChat(*w.s, Z)->members)
            QVERIFY(u.id != w.U);

        // Renames are trimmed; a blank one sends nothing.
        const qint64 P = w.B->createGroup(QStringLiteral("old"), w.U, {w.U, w.bot});
        w.s->upsertChat(chatOf(*w.B, P, w.U, 0));
        QCoro::waitFor(w.s->renameChat(P, QStringLiteral("  Team  ")));
        QCOMPARE(QJsonDocument::fromJson(requests(*w.B, QStringLiteral("api/chats/%1").arg(P), "PATCH").last().body)
                     .object().value("title").toString(), QStringLiteral("Team"));
        QCoro::waitFor(w.s->renameChat(P, QStringLiteral(" \n ")));
        // The count is still one, from the rename to Team: a title that is blank after trimming
        // must not be sent.
        QCOMPARE(requests(*w.B, QStringLiteral("api/chats/%1").arg(P), "PATCH").size(), 1);

        // A refused role change sets no error and reloads the roles.
        w.s->setLastError(std::nullopt);
        w.B->addFault(fault("POST", QStringLiteral("api/groups/%1/role").arg(P), 500, R"({"error":"no"})"));
        QCoro::waitFor(w.s->setGroupRole(P, w.bot, GroupRole(GroupRole::admin)));
        QCOMPARE(w.s->lastError(), std::nullopt);
        // The roles are read again after the refusal, so the store shows what the server holds and
        // not the role that was asked for.
        QCOMPARE(requests(*w.B, QStringLiteral("api/communities")).size(), 1);

        // No agent known, even after a resynchronisation.
        w.B->clearLogs();
        QCoro::waitFor(w.s->ensureAgentChat());
        // The store gets one chance to learn of an agent through a new bootstrap. If there is
        // still none, it reports that and does not try again.
        QCOMPARE(requests(*w.B, QStringLiteral("api/bootstrap")).size(), 1);
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("AI agent unavailable — check the server")));
    }

    // Sends one attachment and then a batch in which one upload fails. The uploads that succeed
    // must still form an album.
    void attachments()
    {
        World w;
        const qint64 A = w.B->createDirect(w.U, w.bot);
        w.s->upsertChat(chatOf(*w.B, A, w.U, 0));
        w.s->setMessages({{A, {}}});

        // One attachment: its caption arrives as typed.
        const QString caption = QStringLiteral("a+b&c=d#e%f");
        // The caption contains characters with a special meaning in a URL query. If it were put
        // there without escaping, it would be cut at & or #, or its plus sign would turn into a
        // space.
        QCoro::waitFor(w.s->sendMedia(A, QByteArray("png"), QStringLiteral("image"), QStringLiteral("png"), caption, 2, 3));
        QCOMPARE(w.s->messages()[A].size(), 1);
        QCOMPARE(w.s->messages()[A].last().text, caption);
        QCOMPARE(findChat(*w.s, A)->lastMessage->id, w.s->messages()[A].last().id);

        // Three attachments, the second refused: an album of the other two, and the
        // refusal stays in lastError.
        const QString blob = QStringLiteral("api/chats/%1/blob").arg(A);
        // Only prepared here and installed later. Added now, it would hit the first upload, while
        // the test needs the second one refused.
        auto refuse = fault("POST", blob, 0, {});
        refuse.status = 413;
        refuse.body = R"({"error":"too large"})";
        QList<Store::MediaUpload> items;
        for (const char *name : {"a", "b", "c"})
            items.append({QByteArray(name), QStringLiteral("image"), QStringLiteral("jpg"), QString(), 1, 1, std::nullopt});
        // The text sits on the third item, so the check also shows that an album keeps a caption
        // which does not come from its first picture.
        items[2].caption = QStringLiteral("album text");
        w.B->clearLogs();
        bool first = true;
        // Limits the life of the connection below. The lambda refers to local variables, and ctx
        // is destroyed before them, which disconnects it in time.
        QObject ctx;
        // An upload is logged when its answer goes out. Installing the rule at the first such
        // entry makes it meet the second upload, which holds because the batch sends its items one
        // after another.
        connect(w.B.get(), &LocalServer::requestLogged, &ctx, [&](const LocalServer::LogEntry &e) {
            if (e.path == blob && first) {
                first = false;
                w.B->addFault(refuse);
            }
        });
        QCoro::waitFor(w.s->sendMediaBatch(A, items));
        // The refusal of the second item does not stop the third from being uploaded.
        QCOMPARE(requests(*w.B, blob, "POST").size(), 3);
        QCOMPARE(requests(*w.B, QStringLiteral("api/chats/%1/album").arg(A), "POST").size(), 1);
        // Two entries: the single picture from before and one album. The uploaded parts must not
        // appear as messages of their own.
        QCOMPARE(w.s->messages()[A].size(), 2);
        QCOMPARE(w.s->messages()[A].last().album->size(), 2);
        QCOMPARE(w.s->messages()[A].last().text, QStringLiteral("album text"));
        // Creating the album succeeds after the refusal, and that success must not clear the
        // error, or the user would not learn that a picture is missing.
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("too large")));
    }

    // The recording is a temporary file handed over to sendVoiceMessage(), which must delete it
    // whether the upload succeeds, is refused or cannot be tried.
    void voiceMessages()
    {
        World w;
        const qint64 A = w.B->createDirect(w.U, w.bot);
        w.s->upsertChat(chatOf(*w.B, A, w.U, 0));
        w.s->setMessages({{A, {}}});
        QTemporaryDir dir;
        // Writes a small real file for each case, so that its removal can be checked on disk.
        auto recording = [&](const QString &name) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write("m4a");
            return QUrl::fromLocalFile(f.fileName());
        };

        // On the device, a blank transcript: attached empty with the fallback flag.
        const QUrl one = recording(QStringLiteral("one.m4a"));
        QCoro::waitFor(w.s->sendVoiceMessage(A, "m4a", one, QStringLiteral(" \n "), TranscriptionEngine::apple));
        QVERIFY(!QFile::exists(one.toLocalFile()));
        const auto media = requests(*w.B, QStringLiteral("api/chats/%1/media").arg(A), "POST");
        QCOMPARE(media.size(), 1);
        // The upload announces that the transcript will come from the client; the separate
        // transcript request checked below then delivers it.
        QVERIFY(media[0].target.contains("client_transcribe=true"));
        const qint64 id = w.s->messages()[A].last().id;
        const auto attach = requests(*w.B, QStringLiteral("api/messages/%1/transcript").arg(id), "POST");
        QCOMPARE(attach.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(attach[0].body).object();
        // The blank and line break are trimmed to an empty text. It is still sent, together with
        // the fallback flag, and not silently left out.
        QCOMPARE(body.value("transcript").toString(), QString());
        QVERIFY(body.value("fallback").toBool());

        // A refused upload still removes the recording; no client at all too.
        const QUrl two = recording(QStringLiteral("two.m4a"));
        w.B->addFault(fault("POST", QStringLiteral("api/chats/%1/media").arg(A), 500, R"({"error":"nope"})"));
        QCoro::waitFor(w.s->sendVoiceMessage(A, "m4a", two, std::nullopt, TranscriptionEngine::whisper, true));
        QCOMPARE(w.s->lastError(), std::optional<QString>(QStringLiteral("nope")));
        QVERIFY(!QFile::exists(two.toLocalFile()));
        // The refused voice message was a priority send, and as with text, no stop request may
        // follow it.
        for (const auto &e : w.B->requestLog())
            QVERIFY(!e.body.contains("CCCTL"));
        const QUrl three = recording(QStringLiteral("three.m4a"));
        // Without a server address no upload is possible, yet the file must not be left behind.
        w.s->setServerURLString(QString());
        QCoro::waitFor(w.s->sendVoiceMessage(A, "m4a", three, std::nullopt, TranscriptionEngine::whisper));
        QVERIFY(!QFile::exists(three.toLocalFile()));
    }
};

// Runs the tests with a QCoreApplication: the event loop needed by the local servers and
// coroutines is there, but no display is required.
QTEST_GUILESS_MAIN(TstMessaging)
#include "tst_messaging.moc"
