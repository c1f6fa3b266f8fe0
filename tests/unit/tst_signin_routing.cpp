// Routing and folding: server URL normalisation, the clients behind ids, the
// folding of an extra server's records, the conversation list merge and its model.
#include "SignInTestKit.h"

#include "models/BuildConfig.h"
#include "models/IDCodec.h"
#include "store/ChatListModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace SignInTest;

namespace {

// Leaving `avatarAt` out gives a user without a picture, which is what the avatar test needs for
// its empty cases.
User user(qint64 id, const QString &name, std::optional<qint64> avatarAt = std::nullopt)
{
    User u;
    u.id = id;
    u.username = name;
    u.avatarAt = avatarAt;
    return u;
}

// `senderName` is a fixed "x", so tests tell senders apart by id. The default text "hi" is read
// back later through the model's LastTextRole.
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

// `unread` is left unset, so merging such a summary shows whether an older count is kept. Without
// `last`, the conversation has just `createdAt` to be sorted by.
ChatSummary chat(qint64 id, qint64 createdAt, std::optional<Message> last = std::nullopt)
{
    ChatSummary c;
    c.id = id;
    c.kind = QStringLiteral("direct");
    c.createdAt = createdAt;
    c.lastMessage = std::move(last);
    return c;
}

ServerProfile profile(qint64 serverId, const QString &url)
{
    ServerProfile p;
    p.serverId = serverId;
    p.name = QStringLiteral("s");
    p.url = url;
    return p;
}

// Keeps the list order, so comparing the result checks the sorting as well as which conversations
// are present.
QList<qint64> ids(const QList<ChatSummary> &l)
{
    QList<qint64> out;
    for (const auto &c : l)
        out.append(c.id);
    return out;
}

} // namespace

class TstSignInRouting : public QObject {
    Q_OBJECT
private slots:
    void normalization_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // "" = none
        QTest::newRow("host:port, spaces, slashes") << "  127.0.0.1:9/// \n" << "https://127.0.0.1:9";
        QTest::newRow("own scheme kept") << "http://h.test:8391/" << "http://h.test:8391";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("spaces") << "   " << "";
        QTest::newRow("slashes") << "///" << "";
        // The "://" belongs to the query and not to a scheme of the address itself. The text must
        // give no URL, not one with https put in front.
        QTest::newRow(":// only in query") << "h.test/?next=http://x" << "";
        QTest::newRow("https kept") << "https://h.test" << "https://h.test";
        // A host is not enough to be accepted: this row and the three after it have one, yet their
        // schemes are neither http nor https.
        QTest::newRow("file") << "file://localhost/etc" << "";
        QTest::newRow("qrc") << "qrc://host/x" << "";
        QTest::newRow("data") << "data://h/x" << "";
        QTest::newRow("ftp") << "ftp://h.test" << "";
    }
    void normalization()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto url = Store::normalizedServerURL(text);
        if (expected.isEmpty())
            QVERIFY(!url);
        else {
            // QVERIFY leaves the function when it fails, so the optional is not dereferenced while
            // empty.
            QVERIFY(url);
            QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
        }
    }

    void builtInBasesNormaliseToThemselves()
    {
        // A configured base that changed under normalisation would no longer compare equal to the
        // same address typed by a user. Exact string equality also rules out a trailing slash in
        // these constants.
        for (const QString &b : {Config::publicServer(), Config::defaultServer(), Config::macServer()}) {
            const auto url = Store::normalizedServerURL(b);
            QVERIFY2(url, qPrintable(b));
            QCOMPARE(url->toString(QUrl::FullyEncoded), b);
        }
    }

    void clientsAndRoutes()
    {
        Installation inst;
        auto s = inst.start();

        // The primary base: one trailing "/" dropped, a pinned host:port upgraded.
        s->setServerURLString(QStringLiteral("http://h.test/"));
        PinRegistry::shared().setPin(QStringLiteral("F"), QStringLiteral("h.test:80"));
        QCOMPARE(s->api()->base.toString(), QStringLiteral("https://h.test:80"));
        // Whitespace is trimmed but one slash of the two remains, unlike `normalizedServerURL`,
        // which drops the whole run.
        s->setServerURLString(QStringLiteral(" http://h2.test// \n"));
        QCOMPARE(s->api()->base.toString(), QStringLiteral("http://h2.test/"));
        s->setServerURLString(QString());
        QVERIFY(!s->api());
        s->setServerURLString(QStringLiteral("no-scheme"));
        QVERIFY(!s->api());
        s->setServerURLString(QStringLiteral("file:///etc/passwd"));
        QVERIFY(!s->api());

        s->setServerURLString(QStringLiteral("http://127.0.0.1:5000"));
        s->setToken(QStringLiteral("T"));
        s->setExtraServers({profile(2, QStringLiteral("http://127.0.0.1:7002")), profile(3, QStringLiteral("http://127.0.0.1:7003"))});
        // Server 3 is left out of the tokens on purpose, so that a known server without a token
        // can be told from an unknown one such as 7.
        s->setServerTokens({{2, QStringLiteral("S2")}});

        // Id 0 stands for the primary server, so it must give the same base and the primary token.
        QCOMPARE(s->apiFor(0)->base, s->api()->base);
        QCOMPARE(s->apiFor(0)->token, std::optional<QString>(QStringLiteral("T")));
        QVERIFY(!s->apiFor(7));
        QCOMPARE(s->apiFor(3)->token, std::nullopt);  // a client without token

        // A folded id is server * 2^40 + real id: 2 * 1099511627776 + 5 = 2199023255557. The route
        // has to split it back into server 2 and conversation 5.
        const auto r = s->route(2199023255557);
        QVERIFY(r);
        QCOMPARE(r->api.base.toString(), QStringLiteral("http://127.0.0.1:7002"));
        QCOMPARE(r->api.token, std::optional<QString>(QStringLiteral("S2")));
        QCOMPARE(r->real, 5);
        QCOMPARE(r->server, 2);
        // Negative ids have no route. 42 lies below 2^40, so it belongs to server 0 and passes
        // through unchanged.
        QVERIFY(!s->route(-3));
        QCOMPARE(s->route(42)->real, 42);
        QCOMPARE(s->route(42)->server, 0);
        QCOMPARE(s->routed(2199023255557)->chatId, 5);
    }

    void remapFoldsExtraRecords()
    {
        Installation inst;
        auto s = inst.start();
        s->setServerURLString(QStringLiteral("http://127.0.0.1:5000"));
        s->setMe(user(1, QStringLiteral("ann")));
        s->setExtraServers({profile(2, QStringLiteral("http://127.0.0.1:7002"))});
        // The same person is user 9 on server 2 and user 1 on the primary. Folding must turn 9
        // into 1, while other users of server 2 get a folded id.
        s->setServerMeId({{2, 9}});

        Message m = message(7, 5, 9, 100);
        Reaction re;
        re.emoji = QStringLiteral("👍");
        // One foreign user and the own account in a single list: 5 becomes 2199023255557 and 9
        // becomes 1, with the order kept.
        re.userIds = {5, 9};
        m.reactions = QList<Reaction>{re};
        MediaInfo media;
        media.kind = QStringLiteral("image");
        media.url = QStringLiteral("/m/a.jpg");
        m.media = media;
        MediaInfo item;
        item.kind = QStringLiteral("image");
        item.url = QStringLiteral("uploads/b.jpg");
        MediaInfo absolute = item;
        absolute.url = QStringLiteral("https://cdn.test/c.jpg");
        // Together with the "/m/a.jpg" above, this covers the three URL forms: relative with a
        // leading slash, relative without one, and absolute, which must stay as it is.
        m.album = QList<MediaInfo>{item, absolute};
        ReplySnippet reply;
        reply.id = 3;
        reply.senderId = 9;
        m.replyTo = reply;

        // `remap` edits its argument in place, so the copy is taken first and `m` remains as the
        // reference to compare with.
        Message primary = m;
        s->remap(primary, 0);
        QCOMPARE(primary, m);  // server 0: unchanged

        s->remap(m, 2);
        // 2 * 2^40 + 7 = 2199023255559. The chat id 5 folds in the same way.
        QCOMPARE(m.id, 2199023255559);
        QCOMPARE(m.chatId, 2199023255557);
        QCOMPARE(m.senderId, 1);
        QCOMPARE(m.reactions->first().userIds, (QList<qint64>{2199023255557, 1}));
        QCOMPARE(m.media->url, QStringLiteral("http://127.0.0.1:7002/m/a.jpg"));
        QCOMPARE(m.album->at(0).url, QStringLiteral("http://127.0.0.1:7002/uploads/b.jpg"));
        QCOMPARE(m.album->at(1).url, QStringLiteral("https://cdn.test/c.jpg"));
        // The quoted reply carries ids of its own, which have to be folded along with the outer
        // message or the quote would point at a primary message.
        QCOMPARE(m.replyTo->id, IDCodec::encode(3, 2));
        QCOMPARE(m.replyTo->senderId, 1);

        // A conversation's read marks reach the read state folded.
        ChatSummary c = chat(5, 10, message(20, 5, 9, 50));
        c.members = {user(9, QStringLiteral("ann")), user(4, QStringLiteral("bob"))};
        // A mark holds the user, the last message read and an optional time. The second has no
        // time, so its position must be stored without one.
        c.reads = QList<ReadMark>{{9, 20, 111}, {4, 18, std::nullopt}};
        s->remap(c, 2);
        QCOMPARE(c.members[0].id, 1);
        QCOMPARE(c.members[1].id, IDCodec::encode(4, 2));
        // Seeding comes after `remap`, because the read state is keyed by the folded conversation
        // id and then by the folded user id.
        s->seedReads(c);
        QCOMPARE(s->reads().value(c.id).value(1), IDCodec::encode(20, 2));
        QCOMPARE(s->readAt().value(c.id).value(1), 111);
        QCOMPARE(s->reads().value(c.id).value(IDCodec::encode(4, 2)), IDCodec::encode(18, 2));

        // Without a client the ids fold and media stays as sent.
        Message orphan = message(1, 1, 1, 1);
        MediaInfo rel;
        rel.url = QStringLiteral("/x.jpg");
        orphan.media = rel;
        // Server 5 was not configured, so there is no base to resolve the relative URL against.
        s->remap(orphan, 5);
        QCOMPARE(orphan.media->url, QStringLiteral("/x.jpg"));
        QCOMPARE(orphan.id, IDCodec::encode(1, 5));
    }

    void seedReadsNeverMovesBack()
    {
        Installation inst;
        auto s = inst.start();
        ChatSummary c = chat(10, 0);
        // User 4 has read up to message 50 at time 1000. The later marks are compared with this
        // position first, and the time matters just when the position is not behind.
        c.reads = QList<ReadMark>{{4, 50, 1000}};
        s->seedReads(c);
        c.reads = QList<ReadMark>{{4, 40, 2000}};  // behind: skipped whole
        s->seedReads(c);
        QCOMPARE(s->reads()[10][4], 50);
        QCOMPARE(s->readAt()[10][4], 1000);
        c.reads = QList<ReadMark>{{4, 50, std::nullopt}};  // equal, no time: time kept
        s->seedReads(c);
        QCOMPARE(s->readAt()[10][4], 1000);
        // Same position with a time: the position stays at 50 and the time moves from 1000 to
        // 3000.
        c.reads = QList<ReadMark>{{4, 50, 3000}};
        s->seedReads(c);
        QCOMPARE(s->readAt()[10][4], 3000);
    }

    void avatars()
    {
        Installation inst;
        auto s = inst.start();
        s->setServerURLString(QStringLiteral("http://127.0.0.1:5000"));
        s->setMe(user(1, QStringLiteral("ann"), 77));
        s->setUsers({user(2, QStringLiteral("bob"), 5), user(3, QStringLiteral("cy"))});
        // `avatarAt` becomes the `v` parameter, so a changed picture gets a different URL.
        QVERIFY(s->avatarURL(2)->toString().contains(QStringLiteral("api/users/2/avatar?v=5")));
        QVERIFY(!s->avatarURL(3));   // no picture
        QVERIFY(!s->avatarURL(99));  // unknown
        ChatSummary self = chat(8, 0);
        // The member entry has no picture time, so the 77 expected below can come only from the
        // record given to `setMe`.
        self.members = {user(1, QStringLiteral("ann"))};
        QVERIFY(s->chatAvatarURL(self)->toString().contains(QStringLiteral("api/users/1/avatar?v=77")));
        ChatSummary group = chat(9, 0);
        group.kind = QStringLiteral("group");
        // The member does have a picture, yet a group must not borrow it; it shows one once its
        // own `avatarAt` is set.
        group.members = {user(2, QStringLiteral("bob"), 5)};
        QVERIFY(!s->chatAvatarURL(group));
        group.avatarAt = 4;
        QVERIFY(s->chatAvatarURL(group)->toString().contains(QStringLiteral("api/chats/9/avatar?v=4")));
    }

    // upsertChat keeps one entry per id sorted newest first, keeps the unread
    // count when the summary has none, and reaches the list model as one
    // update, move or insert, never a reset.
    void upsertChatAndModel()
    {
        Installation inst;
        auto s = inst.start();
        ChatListModel *model = s->chatListModel();
        // The tester checks the model's contract on its signals and reports a breach as a test
        // failure, so wrong row signals are caught even where no line here looks for them.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

        ChatSummary a = chat(1, 100);
        a.unread = 4;
        s->upsertChat(a);
        // Settling after each merge ends the turn, so the three merges reach the model separately
        // and give three inserts.
        settle();
        s->upsertChat(chat(2, 200));
        settle();
        s->upsertChat(chat(3, 200));  // same time as 2: stays after it
        settle();
        QCOMPARE(ids(s->chats()), (QList<qint64>{2, 3, 1}));
        QCOMPARE(inserts.size(), 3);

        // 1 gets a newer message: one move to the top, unread kept.
        moves.clear();
        changes.clear();
        // The message time 300 now counts and not the creation time 100, which puts 1 ahead of the
        // two conversations at 200.
        s->upsertChat(chat(1, 100, message(10, 1, 5, 300)));
        settle();
        QCOMPARE(ids(s->chats()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(s->chats()[0].unread, std::optional<qint64>(4));
        QCOMPARE(moves.size(), 1);
        QCOMPARE(model->chatIdAt(0), 1);
        QCOMPARE(model->data(model->index(0), ChatListModel::LastTextRole).toString(), QStringLiteral("hi"));

        // Unread 0 is taken as given; an update in place is one dataChanged.
        ChatSummary again = s->chats()[0];
        again.unread = 0;
        changes.clear();
        moves.clear();
        s->upsertChat(again);
        settle();
        QCOMPARE(s->chats()[0].unread, std::optional<qint64>(0));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(moves.size(), 0);

        // A summary whose activity goes back moves down as one move; several
        // merges in one turn reach the model together at the end of the turn.
        moves.clear();
        ChatSummary older = s->chats()[0];
        // Without a last message the activity falls back to `createdAt`, so 1 drops from 300 to
        // 50. With 5 added at 150 the order is 200, 200, 150, 50, that is 2, 3, 5, 1.
        older.lastMessage.reset();
        older.createdAt = 50;
        s->upsertChat(older);
        s->upsertChat(chat(5, 150));
        QCOMPARE(model->chatIdAt(0), 1);  // not yet applied
        settle();
        QCOMPARE(ids(s->chats()), (QList<qint64>{2, 3, 5, 1}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(model->chatIdAt(i), s->chats()[i].id);
        QCOMPARE(moves.size(), 1);

        // A wholesale replacement (as a resync does) with a removal and a new row.
        s->setChats({chat(4, 500), s->chats()[0], s->chats()[2]});
        // `flush` applies the pending change at once, without a turn of the event loop. The new
        // list is 4, 2, 5: rows 3 and 1 go and 4 comes in.
        model->flush();
        QCOMPARE(model->rowCount(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(model->chatIdAt(i), s->chats()[i].id);
        s->setChats({});
        settle();
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(resets.size(), 0);
    }

    // Random merges, replacements and removals: the rows always end equal to `chats`.
    void modelFollowsRandomChanges()
    {
        Installation inst;
        auto s = inst.start();
        ChatListModel *model = s->chatListModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        // The fixed seed repeats the same sequence on each run of a build, so a failure can be
        // reproduced.
        QRandomGenerator rng(7);
        for (int round = 0; round < 200; ++round) {
            // Values 0 and 1 merge, 2 removes one conversation and 3 replaces the list. A 2 on an
            // empty list also falls through to the replacement, because there is nothing to
            // remove.
            const int op = rng.bounded(4);
            if (op < 2) {
                s->upsertChat(chat(rng.bounded(1, 30), rng.bounded(1000), message(1, 1, 1, rng.bounded(1000))));
            } else if (op == 2 && !s->chats().isEmpty()) {
                QList<ChatSummary> l = s->chats();
                l.removeAt(rng.bounded(int(l.size())));
                s->setChats(l);
            } else {
                // Ids are drawn independently, so this list may be unsorted and may repeat an id,
                // states that the model has to follow too. The bound is drawn again on each pass,
                // and a list has at most seven entries.
                QList<ChatSummary> l;
                for (int i = 0; i < rng.bounded(8); ++i)
                    l << chat(rng.bounded(1, 30), rng.bounded(1000));
                s->setChats(l);
            }
            // Settling in about a third of the rounds lets several changes pile up, so the model
            // also has to cross larger differences in one step.
            if (rng.bounded(3) == 0)
                settle();
            if (rng.bounded(5) == 0) {
                // Changes may still be pending here, so they are applied before the rows are
                // compared.
                model->flush();
                QCOMPARE(model->rowCount(), s->chats().size());
                for (int i = 0; i < model->rowCount(); ++i)
                    QCOMPARE(model->chatIdAt(i), s->chats()[i].id);
            }
        }
        QCOMPARE(resets.size(), 0);
    }

    void botAndControlMessagesDoNotRaiseActivity()
    {
        Installation inst;
        auto s = inst.start();
        s->setBotIds({66});
        s->upsertChat(chat(1, 0, message(10, 1, 66, 5000)));
        // Sender 66 is a bot, so its message at 5000 leaves no activity. The default 0 also covers
        // a missing entry.
        QCOMPARE(s->userActivity().value(1, 0), 0);
        s->upsertChat(chat(1, 0, message(11, 1, 5, 6000)));
        QCOMPARE(s->userActivity().value(1), 6000);
    }
};

// Runs with a QCoreApplication and thus needs no display. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstSignInRouting)
#include "tst_signin_routing.moc"
