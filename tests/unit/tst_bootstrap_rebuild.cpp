// The bootstrap's rebuild worked out off the main thread: the copy of the state it
// started from must stay shared with the store's until the store changes, and any
// change of one of its parts must show.
#include "models/IDCodec.h"
#include "store/BootstrapRebuild.h"

#include <QTest>

using namespace Qt::StringLiterals;
using BootstrapRebuild::Held;

namespace {

ChatSummary chat(qint64 id, qint64 lastId, qint64 at)
{
    ChatSummary c;
    c.id = id;
    c.kind = u"direct"_s;
    Message m;
    m.id = lastId;
    m.chatId = id;
    m.text = u"text %1"_s.arg(lastId);
    m.createdAt = at;
    c.lastMessage = m;
    c.reads = QList<ReadMark>{ReadMark{1, lastId, at}};
    return c;
}

// A state with primary and extra-server conversations, histories and read marks.
Held state()
{
    Held h;
    h.users = {User{1, u"ann"_s}, User{2, u"bob"_s}};
    h.chats = ChatList(QList<ChatSummary>{chat(1, 10, 1000), chat(IDCodec::encode(5, 1), 20, 900), chat(2, 30, 800)});
    h.messages.insert(1, {h.chats[0].lastMessage.value()});
    h.cachedLastIds.insert(2, 30);
    h.reads.insert(1, {{1, 9}});
    h.readAt.insert(1, {{1, 999}});
    return h;
}

} // namespace

class TestBootstrapRebuild : public QObject {
    Q_OBJECT
private slots:
    // The worker reads its copy only: were it to detach it, every resynchronisation
    // would take the state for changed and redo its rebuild on the main thread.
    void rebuildLeavesTheHeldCopyShared()
    {
        const Held store = state();
        const BootstrapRebuild::Result r = BootstrapRebuild::rebuild(
            {User{1, u"ann"_s}, User{3, u"cy"_s}}, {chat(1, 11, 2000), chat(2, 30, 800)}, store);
        QVERIFY(BootstrapRebuild::stillHeld(r.from, store));
        // The extra server's conversation is kept, the list is newest first, marks raised.
        QCOMPARE(r.chats.size(), 3);
        QCOMPARE(r.chats[0].lastMessage->id, 11);
        QCOMPARE(r.chats[1].id, IDCodec::encode(5, 1));
        QVERIFY(!r.usersSame);
        QVERIFY(!r.chatsSame);
        QVERIFY(r.hasReads && !r.readsSame);
        QCOMPARE(r.reads.value(1).value(1), 11);
        QCOMPARE(r.readAt.value(2).value(1), 800);
    }

    // The other servers' users stay beside the reply's, as their conversations do: a
    // server whose link is up is not read again after the primary's bootstrap. A
    // primary user the reply no longer lists goes.
    void otherServersUsersStay()
    {
        Held store = state();
        const User lab{IDCodec::encode(7, 1), u"lab"_s};
        store.users.append(lab);
        const BootstrapRebuild::Result r =
            BootstrapRebuild::rebuild({User{1, u"ann"_s}, User{3, u"cy"_s}}, {chat(1, 10, 1000)}, store);
        QCOMPARE(r.users, (QList<User>{User{1, u"ann"_s}, User{3, u"cy"_s}, lab}));
        QVERIFY(!r.usersSame);
        const BootstrapRebuild::Result same = BootstrapRebuild::rebuild(
            {User{1, u"ann"_s}, User{2, u"bob"_s}}, {chat(1, 10, 1000)}, store);
        QVERIFY(same.usersSame);
    }

    void anyChangedPartShows_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("users") << 0;
        QTest::newRow("conversations") << 1;
        QTest::newRow("histories") << 2;
        QTest::newRow("restored rows") << 3;
        QTest::newRow("read marks") << 4;
        QTest::newRow("read times") << 5;
        QTest::newRow("nothing") << -1;
    }

    void anyChangedPartShows()
    {
        QFETCH(int, part);
        Held store = state();
        const Held held = store;
        switch (part) {
        case 0: store.users[1].username = u"bo"_s; break;
        case 1: store.chats[2].unread = 1; break;
        case 2: store.messages[1].clear(); break;
        case 3: store.cachedLastIds.clear(); break;
        case 4: store.reads[1][1] = 10; break;
        case 5: store.readAt.remove(1); break;
        default: break;
        }
        QCOMPARE(BootstrapRebuild::stillHeld(held, store), part < 0);
    }
};

QTEST_GUILESS_MAIN(TestBootstrapRebuild)
#include "tst_bootstrap_rebuild.moc"
