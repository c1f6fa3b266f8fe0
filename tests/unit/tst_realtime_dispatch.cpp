// The event dispatcher, the read state, notices and the build merge, fed frame
// by frame through handleEvent with the clock in virtual time. Notifications go
// to an in-process recorder; the D-Bus side has its own integration test.
#include "RecordingNotifier.h"
#include "StoreTestKit.h"

#include "models/IDCodec.h"
#include "store/ChatListModel.h"
#include "store/InstallationId.h"
#include "store/StoreSignInSupport.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <random>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

// A store whose resync and extra-server connect only count their calls.
class CountingStore : public Store {
public:
    using Store::Store;
    int resyncs = 0;
    QList<qint64> connects;
    QCoro::Task<> resync() override
    {
        ++resyncs;
        co_return;
    }
};

User user(qint64 id, const QString &name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

ChatSummary chat(qint64 id, const QString &kind, QList<User> members, std::optional<QString> title = std::nullopt)
{
    ChatSummary c;
    c.id = id;
    c.kind = kind;
    c.members = std::move(members);
    c.title = std::move(title);
    c.createdAt = 1'000;
    return c;
}

QJsonObject msgJson(qint64 id, qint64 chatId, qint64 senderId, const QString &sender, const QString &text,
                    qint64 createdAt = 2'000)
{
    return {{u"id"_s, id}, {u"chatId"_s, chatId}, {u"senderId"_s, senderId}, {u"senderName"_s, sender},
            {u"text"_s, text}, {u"createdAt"_s, createdAt}};
}

QString frame(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString messageFrame(qint64 id, qint64 chatId, qint64 senderId, const QString &sender, const QString &text,
                     qint64 createdAt = 2'000)
{
    return frame({{u"type"_s, u"message"_s}, {u"message"_s, msgJson(id, chatId, senderId, sender, text, createdAt)}});
}

} // namespace

class TestRealtimeDispatch : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> fx;
    std::shared_ptr<RecordingNotifier> rec;
    std::unique_ptr<CountingStore> store;
    std::unique_ptr<Timing> timing;

    const User ann = user(1, u"ann"_s);
    const User bob = user(2, u"bob"_s);

    std::optional<qint64> unread(qint64 chatId) const
    {
        for (const auto &c : store->chats())
            if (c.id == chatId)
                return c.unread;
        return std::nullopt;
    }
    void advance(qint64 msecs) { timing->advance(milliseconds(msecs)); }

private slots:
    void init()
    {
        timing = std::make_unique<Timing>();
        timing->setVirtual(true);
        Timing::install(timing.get());
        fx = std::make_unique<StoreFixture>();
        fx->defaults().setValue(u"deviceUUID"_s, u"D1"_s);
        resetInstallationIdForTesting();
        QCoro::waitFor(Store::loadSecrets(fx->secrets));
        rec = std::make_shared<RecordingNotifier>();
        store = std::make_unique<CountingStore>(fx->secrets, rec, rec);
        QCoreApplication::processEvents();
        store->setMe(ann);
        store->setUsers({ann, bob});
        auto saved = chat(11, u"direct"_s, {ann});
        saved.unread = 5;
        store->setChats({chat(10, u"direct"_s, {ann, bob}), saved,
                         chat(20, u"group"_s, {ann, bob}, u"Team"_s)});
    }
    void cleanup()
    {
        store.reset();
        rec.reset();
        fx.reset();
        resetInstallationIdForTesting();
        Timing::install(nullptr);
        timing.reset();
    }

    void badFramesAreDroppedAndTheNextApplies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << u"{\"type\": \"message\""_s;
        QTest::newRow("no type") << u"{\"chatId\": 10}"_s;
        QTest::newRow("type not text") << u"{\"type\": 5}"_s;
        QTest::newRow("chatId as text") << u"{\"type\":\"chatRemoved\",\"chatId\":\"10\"}"_s;
        QTest::newRow("fractional id") << u"{\"type\":\"chatRemoved\",\"chatId\":10.5}"_s;
        QTest::newRow("out of range") << u"{\"type\":\"chatRemoved\",\"chatId\":1e30}"_s;
        QTest::newRow("message lacks chatId")
            << u"{\"type\":\"message\",\"message\":{\"id\":5,\"senderId\":2,\"senderName\":\"bob\",\"text\":\"x\",\"createdAt\":1}}"_s;
        QTest::newRow("other case") << u"{\"type\":\"ChatRemoved\",\"chatId\":10}"_s;
        QTest::newRow("unknown type") << u"{\"type\":\"wave\",\"chatId\":10}"_s;
        QTest::newRow("missing required field") << u"{\"type\":\"read\",\"chatId\":10,\"userId\":2}"_s;
        QTest::newRow("wrong type nested") << u"{\"type\":\"userJoined\",\"user\":{\"id\":9,\"username\":7}}"_s;
    }
    void badFramesAreDroppedAndTheNextApplies()
    {
        QFETCH(QString, text);
        const auto before = store->chats();
        const auto usersBefore = store->users();
        store->handleEvent(text);
        QCOMPARE(store->chats(), before);
        QCOMPARE(store->users(), usersBefore);
        QVERIFY(store->reads().isEmpty());
        QVERIFY(rec->posted.isEmpty());
        store->handleEvent(frame({{u"type"_s, u"chatRemoved"_s}, {u"chatId"_s, 20}}));
        QCOMPARE(store->chats().size(), before.size() - 1);
    }

    // A message's way to the unread count, the badge and the notification.
    void messageUnreadBadgeAndNotificationGates()
    {
        store->setAppActive(false);
        store->handleEvent(messageFrame(100, 10, 2, u"bob"_s, u"hi"_s));
        QCOMPARE(unread(10), std::optional<qint64>(1));
        QCOMPARE(rec->lastBadge(), std::optional<qint64>(1));  // Saved Messages' 5 not counted
        QCOMPARE(rec->posted.size(), 1);
        QCOMPARE(rec->posted[0].identifier, u"msg-100"_s);
        QCOMPARE(rec->posted[0].title, u"bob"_s);
        QCOMPARE(rec->posted[0].body, u"hi"_s);
        QCOMPARE(rec->posted[0].subtitle, std::nullopt);
        QCOMPARE(rec->posted[0].chatId, std::optional<qint64>(10));
        QCOMPARE(store->inAppBanner(), std::nullopt);
        QCOMPARE(store->userActivity().value(10), 2'000);

        store->handleEvent(messageFrame(101, 10, 2, u"bob"_s, u"\u0002CCCTL{\"op\":\"x\"}"_s, 3'000));
        QCOMPARE(unread(10), std::optional<qint64>(1));
        QCOMPARE(rec->posted.size(), 1);
        QCOMPARE(store->userActivity().value(10), 2'000);

        store->handleEvent(messageFrame(102, 10, 2, u"bob"_s, u"💭 Claude is working"_s, 4'000));
        QCOMPARE(unread(10), std::optional<qint64>(1));
        QCOMPARE(rec->posted.size(), 1);
        QCOMPARE(store->userActivity().value(10), 4'000);

        // An unknown conversation comes in through one resync; nothing is counted before.
        const auto badges = rec->badgeCounts.size();
        store->handleEvent(messageFrame(104, 99, 2, u"bob"_s, u"new"_s));
        QCOMPARE(store->resyncs, 1);
        QCOMPARE(unread(10), std::optional<qint64>(1));
        QCOMPARE(rec->badgeCounts.size(), badges);
        QCOMPARE(rec->posted.size(), 1);

        // The open conversation in front is read at once.
        store->setAppActive(true);
        store->setSelectedChatId(10);
        store->handleEvent(messageFrame(103, 10, 2, u"bob"_s, u"there?"_s, 5'000));
        QCOMPARE(unread(10), std::optional<qint64>(0));
        QCOMPARE(rec->posted.size(), 1);
        QCOMPARE(store->inAppBanner(), std::nullopt);
        QCOMPARE(store->chats().first().id, 10);
        QCOMPARE(store->chats().first().lastMessage->id, 103);
    }

    // Messages among changes of the list that no message made (a new list in another
    // order, a new conversation, a removed one): each lands in its own conversation.
    void messagesFindTheirConversationAcrossListChanges()
    {
        store->setAppActive(false);
        QList<ChatSummary> chats;
        for (qint64 id = 1; id <= 60; ++id) {
            auto c = chat(2000 + id, u"direct"_s, {ann, bob});
            c.createdAt = 10'000 - id;
            chats << c;
        }
        store->setChats(chats);
        QRandomGenerator rng(7);
        QHash<qint64, qint64> lastId;
        QSet<qint64> gone;
        qint64 next = 90'000;
        for (int i = 0; i < 300; ++i) {
            switch (rng.bounded(8)) {
            case 0: {
                QList<ChatSummary> shuffled = store->chats();
                std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(i));
                store->setChats(shuffled);
                break;
            }
            case 1: {
                auto c = chat(3000 + i, u"direct"_s, {ann, bob});
                c.createdAt = 5'000 + i;
                store->upsertChat(c);
                break;
            }
            case 2: {
                const qint64 id = store->chats()[rng.bounded(int(store->chats().size()))].id;
                store->removeChat(id);
                gone.insert(id);
                lastId.remove(id);
                break;
            }
            default: {
                const qint64 id = store->chats()[rng.bounded(int(store->chats().size()))].id;
                ++next;
                store->handleEvent(messageFrame(next, id, 2, u"bob"_s, u"m"_s, 100'000 + next));
                lastId[id] = next;
            }
            }
            QCoreApplication::processEvents();
        }
        for (const ChatSummary &c : store->chats()) {
            QVERIFY(!gone.contains(c.id));
            if (lastId.contains(c.id))
                QCOMPARE(c.lastMessage ? c.lastMessage->id : 0, lastId[c.id]);
        }
        QVERIFY(!lastId.isEmpty());
    }

    // A long list arrives as one insertion; its rows' agent values are the store's when
    // read, also after a change to every row that came before anyone read them.
    void longListFillsInOneInsertion()
    {
        store->setAppActive(false);
        ChatListModel *model = store->chatListModel();
        store->setChats({});
        model->flush();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QList<ChatSummary> chats;
        for (qint64 id = 1; id <= 300; ++id) {
            auto c = chat(4000 + id, u"direct"_s, {ann, bob});
            c.createdAt = 10'000 - id;
            chats << c;
        }
        store->setChats(chats);
        model->flush();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 299);
        store->setMessages({});  // a change to every row
        model->flushAgent();
        store->handleEvent(messageFrame(70'001, 4250, 2, u"bob"_s, u"deep one"_s, 20'000));
        QCoreApplication::processEvents();
        model->flushAgent();
        QCOMPARE(model->chatIdAt(0), 4250);
        QCOMPARE(model->data(model->index(0), ChatListModel::PreviewTextRole).toString(), u"deep one"_s);
        QCOMPARE(model->data(model->index(299), ChatListModel::PreviewTextRole).toString(), QString());
        QCOMPARE(model->rowCount(), 300);
    }

    // A burst of one frame per turn over many conversations: the list follows with
    // one move and one change per frame at most, never a reset, in the sorted order.
    void burstMovesOneRowPerFrame()
    {
        store->setAppActive(false);
        QList<ChatSummary> chats;
        for (qint64 id = 1; id <= 300; ++id) {
            auto c = chat(1000 + id, id % 4 ? u"direct"_s : u"group"_s, {ann, bob});
            c.createdAt = 10'000 + id;
            chats.prepend(c);
        }
        store->setChats(chats);
        ChatListModel *model = store->chatListModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QRandomGenerator rng(15);
        for (int i = 0; i < 1000; ++i) {
            const qint64 chatId = 1001 + rng.bounded(300);
            // Mostly newer than everything, sometimes older than some: moves to the top and into the middle.
            const qint64 at = rng.bounded(4) ? 100'000 + i : 10'000 + rng.bounded(100'000);
            const auto movesBefore = moved.size();
            const auto changesBefore = changed.size();
            store->handleEvent(messageFrame(50'000 + i, chatId, 2, u"bob"_s, u"m%1"_s.arg(i), at));
            QCoreApplication::processEvents();
            QVERIFY2(moved.size() - movesBefore <= 1, qPrintable(u"frame %1"_s.arg(i)));
            QVERIFY2(changed.size() - changesBefore <= 1, qPrintable(u"frame %1"_s.arg(i)));
        }
        QCOMPARE(reset.size(), 0);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QList<ChatSummary> sorted = store->chats();
        std::stable_sort(sorted.begin(), sorted.end(), SignIn::newerFirst);
        QCOMPARE(model->rowCount(), int(sorted.size()));
        for (int row = 0; row < model->rowCount(); ++row) {
            QCOMPARE(model->chatIdAt(row), sorted[row].id);
            QCOMPARE(model->data(model->index(row), ChatListModel::UnreadRole).toLongLong(),
                     sorted[row].unread.value_or(0));
            QCOMPARE(model->data(model->index(row), ChatListModel::LastTextRole).toString(),
                     sorted[row].lastMessage ? sorted[row].lastMessage->displayText() : QString());
        }
    }

    // The badge after a mixed burst (messages, reads, Saved Messages, a new list) is a full recount.
    void badgeFollowsAMixedBurst()
    {
        store->setAppActive(false);
        const auto recount = [&] {
            qint64 n = 0;
            for (const auto &c : store->chats())
                if (!store->isSavedMessages(c))
                    n += c.unread.value_or(0);
            return n;
        };
        QRandomGenerator rng(4);
        qint64 next = 500;
        for (int i = 0; i < 400; ++i) {
            const qint64 chatId = QList<qint64>{10, 11, 20}[rng.bounded(3)];
            switch (rng.bounded(5)) {
            case 0:
                // The user read it elsewhere.
                store->handleEvent(frame({{u"type"_s, u"read"_s}, {u"chatId"_s, chatId}, {u"userId"_s, 1},
                                          {u"messageId"_s, next}}));
                break;
            case 1:
                // The user's own message from another device.
                ++next;
                store->handleEvent(messageFrame(next, chatId, 1, u"ann"_s, u"mine"_s, 2'000 + next));
                break;
            case 2:
                if (i % 50 == 0) {
                    // A change no one described: the count starts again from the list.
                    store->mutateChats([](auto &list) { list.last().unread = 2; });
                    QCOMPARE(store->unreadChatCount(), recount());
                    continue;
                }
                [[fallthrough]];
            default:
                ++next;
                store->handleEvent(messageFrame(next, chatId, 2, u"bob"_s, u"hi"_s, 2'000 + next));
            }
            QCoreApplication::processEvents();
            QCOMPARE(store->unreadChatCount(), recount());
            if (rec->lastBadge())
                QCOMPARE(*rec->lastBadge(), store->unreadChatCount());
        }
        QVERIFY(recount() > 0);
    }

    void ownMessageFromAnotherDeviceCountsNothing()
    {
        store->setAppActive(false);
        store->handleEvent(messageFrame(100, 10, 1, u"ann"_s, u"from my phone"_s));
        QCOMPARE(unread(10), std::nullopt);
        QCOMPARE(rec->lastBadge(), std::optional<qint64>(0));
        QVERIFY(rec->posted.isEmpty());
    }

    void typingExpiresAndFollowsDevices()
    {
        const auto typingFrame = [](qint64 uid, const QString &name, std::optional<QString> device) {
            QJsonObject o{{u"type"_s, u"typing"_s}, {u"chatId"_s, 10},
                          {u"user"_s, QJsonObject{{u"id"_s, uid}, {u"username"_s, name}}}};
            if (device)
                o.insert(u"device"_s, *device);
            return frame(o);
        };
        store->handleEvent(typingFrame(2, u"bob"_s, std::nullopt));
        advance(3'000);
        store->handleEvent(typingFrame(2, u"bob"_s, std::nullopt));
        advance(2'200);  // 5.2 s: the first expiry finds a 2.2 s old stamp
        QCOMPARE(store->typingNames(10), QStringList{u"bob"_s});
        advance(2'800);  // 8.0 s
        QCOMPARE(store->typingNames(10), QStringList{});
        QVERIFY(store->typing().value(10).contains(2));
        advance(200);  // 8.2 s: the second expiry removes it
        QVERIFY(!store->typing().value(10).contains(2));

        store->handleEvent(typingFrame(2, u"bob"_s, u""_s));
        QCOMPARE(store->typingNames(10), QStringList{u"bob"_s});
        store->handleEvent(messageFrame(100, 10, 2, u"bob"_s, u"hi"_s));
        QCOMPARE(store->typingNames(10), QStringList{});

        store->handleEvent(typingFrame(1, u"ann"_s, u"D1"_s));  // our own echo
        QCOMPARE(store->typingNames(10), QStringList{});
        store->handleEvent(typingFrame(1, u"ann"_s, u"D2"_s));
        store->handleEvent(typingFrame(7, u"zed"_s, std::nullopt));  // not in users
        QCOMPARE(store->typingNames(10), (QStringList{u"ann"_s, u"someone"_s}));
    }

    // The 1.5 s typing throttle per conversation, also when the clock is set back.
    void typingThrottleFollowsTheStamp()
    {
        const QDateTime t0 = Timing::instance().now();
        store->sendTyping(10);
        store->sendTyping(20);  // another conversation has its own stamp
        QCOMPARE(store->lastTypingSent().value(10), t0);
        QCOMPARE(store->lastTypingSent().value(20), t0);
        advance(1'000);
        store->sendTyping(10);
        QCOMPARE(store->lastTypingSent().value(10), t0);
        advance(600);
        store->sendTyping(10);
        QCOMPARE(store->lastTypingSent().value(10), t0.addMSecs(1'600));
        // Set back by a minute: held until the clock is again 1.5 s past the stamp.
        timing->setVirtual(true, t0.addSecs(-60));
        store->sendTyping(10);
        QCOMPARE(store->lastTypingSent().value(10), t0.addMSecs(1'600));
        timing->setVirtual(true, t0.addMSecs(3'100));
        store->sendTyping(10);
        QCOMPARE(store->lastTypingSent().value(10), t0.addMSecs(3'100));
    }

    void usersJoinInNameOrderAndOwnUpdates()
    {
        store->setAppActive(false);
        store->handleEvent(frame({{u"type"_s, u"userJoined"_s}, {u"user"_s, QJsonObject{{u"id"_s, 6}, {u"username"_s, u"alice"_s}}}}));
        store->handleEvent(frame({{u"type"_s, u"userJoined"_s}, {u"user"_s, QJsonObject{{u"id"_s, 7}, {u"username"_s, u"Bob"_s}}}}));
        QStringList names;
        for (const auto &u : store->users())
            names << u.username;
        QCOMPARE(names, (QStringList{u"Bob"_s, u"alice"_s, u"ann"_s, u"bob"_s}));
        QCOMPARE(rec->posted.size(), 2);
        QCOMPARE(rec->posted[0].identifier, u"join-6"_s);
        QCOMPARE(rec->posted[0].title, u"New contact"_s);
        QCOMPARE(rec->posted[0].body, u"alice joined Velloran"_s);
        // Known again: replaced, not announced.
        store->handleEvent(frame({{u"type"_s, u"userJoined"_s}, {u"user"_s, QJsonObject{{u"id"_s, 6}, {u"username"_s, u"alice"_s}}}}));
        QCOMPARE(rec->posted.size(), 2);

        Defaults::clearWriteLog();
        store->handleEvent(frame({{u"type"_s, u"userUpdated"_s}, {u"user"_s, QJsonObject{{u"id"_s, 1}, {u"username"_s, u"ann2"_s}}}}));
        QCOMPARE(store->me()->username, u"ann2"_s);
        QCOMPARE(store->chats()[0].members[0].username, u"ann2"_s);
        QVERIFY(Defaults::writeLog().contains(u"me"_s));

        // The own account on server 2 (raw id 9 there) changes the entry, never `me`.
        store->setServerMeId({{2, 9}});
        Defaults::clearWriteLog();
        store->handleEvent(frame({{u"type"_s, u"userUpdated"_s}, {u"user"_s, QJsonObject{{u"id"_s, 9}, {u"username"_s, u"ann-on-2"_s}}}}), 2);
        QCOMPARE(store->me()->username, u"ann2"_s);
        bool found = false;
        for (const auto &u : store->users())
            found = found || (u.id == 1 && u.username == u"ann-on-2"_s);
        QVERIFY(found);
        QVERIFY(Defaults::writeLog().isEmpty());
    }

    void readMarksNeverGoBackAndOwnReadClears()
    {
        store->setAppActive(false);
        store->handleEvent(messageFrame(7, 10, 2, u"bob"_s, u"one"_s));
        QCOMPARE(rec->delivered(10), QStringList{u"msg-7"_s});
        store->mutateReads([](auto &r) { r[10].insert(1, 8); });
        store->mutateChats([](auto &list) { list[0].unread = 3; });
        store->handleEvent(frame({{u"type"_s, u"read"_s}, {u"chatId"_s, 10}, {u"userId"_s, 1}, {u"messageId"_s, 5}}));
        QCOMPARE(store->reads()[10][1], 8);
        QCOMPARE(unread(10), std::optional<qint64>(0));
        QCOMPARE(rec->removed, QStringList{u"msg-7"_s});

        store->handleEvent(frame({{u"type"_s, u"read"_s}, {u"chatId"_s, 10}, {u"userId"_s, 2}, {u"messageId"_s, 7}, {u"at"_s, 1234}}));
        QCOMPARE(store->readAt()[10][2], 1234);
        Message m;
        m.id = 7;
        m.chatId = 10;
        QVERIFY(store->isReadByOthers(m));
        m.id = 8;
        QVERIFY(!store->isReadByOthers(m));
        store->handleEvent(frame({{u"type"_s, u"read"_s}, {u"chatId"_s, 10}, {u"userId"_s, 2}, {u"messageId"_s, 7}}));
        QCOMPARE(store->readAt()[10][2], Timing::instance().nowMs());  // an equal id renews the time
        m.id = 7;
        const auto receipts = store->readReceipts(m);
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(receipts[0].user.id, 2);
    }

    void firstUnreadSkipsOwnAndAgentMarkers()
    {
        Message a;
        a.chatId = 10;
        QList<Message> history;
        for (auto [id, sender, text] : std::initializer_list<std::tuple<qint64, qint64, QString>>{
                 {3, 2, u"old"_s}, {4, 1, u"mine"_s}, {5, 2, u"\u0002CCCTL{}"_s}, {6, 2, u"new"_s}}) {
            a.id = id;
            a.senderId = sender;
            a.text = text;
            history << a;
        }
        store->setMessages({{10, history}});
        QCOMPARE(store->firstUnreadId(10), std::optional<qint64>(3));
        store->mutateReads([](auto &r) { r[10].insert(1, 3); });
        QCOMPARE(store->firstUnreadId(10), std::optional<qint64>(6));
        QCOMPARE(store->firstUnreadId(20), std::nullopt);
    }

    void buildStatusWatchdogAndTerminalStates()
    {
        const auto build = [](const QString &state) {
            return frame({{u"type"_s, u"buildStatus"_s}, {u"chatId"_s, 10}, {u"state"_s, state}, {u"percent"_s, 40}});
        };
        store->handleEvent(build(u"building"_s));
        QCOMPARE(store->builds().value(10).percent, std::optional<qint64>(40));
        advance(60'000);
        store->handleEvent(build(u"building"_s));
        advance(30'000);  // the first watchdog finds a newer generation
        QVERIFY(store->builds().contains(10));
        advance(60'000);  // 150 s: the second one clears
        QVERIFY(!store->builds().contains(10));
        store->handleEvent(build(u"Done"_s));  // another case is a running state
        QCOMPARE(store->builds().value(10).state, u"Done"_s);
        store->handleEvent(build(u"done"_s));
        QVERIFY(!store->builds().contains(10));
    }

    void syncBuildsMergesOneServer()
    {
        const qint64 g12 = IDCodec::encode(12, 3);
        store->syncBuilds(QMap<QString, BuildStatus>{{u"12"_s, {u"b3"_s, {}, {}}}}, 3);
        QSignalSpy changed(store.get(), &StoreState::buildsChanged);
        const QMap<QString, BuildStatus> reply{{u"12"_s, {u"building"_s, 40, {}}}, {u"abc"_s, {u"x"_s, {}, {}}}};
        store->syncBuilds(reply, 0);
        QCOMPARE(store->builds().size(), 2);
        QCOMPARE(store->builds().value(12), (BuildStatus{u"building"_s, 40, {}}));
        QCOMPARE(store->builds().value(g12).state, u"b3"_s);
        QCOMPARE(changed.size(), 1);
        const auto gen = store->buildClearGen().value(12);
        store->syncBuilds(reply, 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store->buildClearGen().value(12), gen + 1);
        store->syncBuilds(QMap<QString, BuildStatus>{{u"07"_s, {u"b"_s, {}, {}}}, {u"7"_s, {u"a"_s, {}, {}}}}, 0);
        QCOMPARE(store->builds().value(7).state, u"a"_s);
        QVERIFY(!store->builds().contains(12));
        store->syncBuilds(std::nullopt, 0);
        QCOMPARE(store->builds().keys(), QList<qint64>{g12});
    }

    void presenceKeepsEachServersShare()
    {
        const qint64 s2 = IDCodec::encode(5, 2);
        const qint64 s3 = IDCodec::encode(6, 3);
        store->setOnlineUserIds({2, s2, s3});
        // The own account on server 2 maps to the primary id of `me`: not server 2's to report.
        store->setServerMeId({{2, 4}});
        store->handleEvent(frame({{u"type"_s, u"presence"_s}, {u"userId"_s, 4}, {u"online"_s, true}}), 2);
        QCOMPARE(store->onlineUserIds().size(), 3);
        store->handleEvent(frame({{u"type"_s, u"presence"_s}, {u"userId"_s, 2}, {u"online"_s, false}, {u"lastSeen"_s, 99}}));
        QVERIFY(!store->onlineUserIds().contains(2));
        QCOMPARE(store->users()[1].lastSeen, std::optional<qint64>(99));
        store->handleEvent(frame({{u"type"_s, u"presenceSnapshot"_s}}), 2);
        QCOMPARE(store->onlineUserIds(), QSet<qint64>{s3});
        store->handleEvent(frame({{u"type"_s, u"presenceSnapshot"_s}, {u"onlineIds"_s, QJsonArray{1, 2}}}));
        QCOMPARE(store->onlineUserIds(), (QSet<qint64>{s3, 1, 2}));
    }

    void foreignIdsOnThePrimarySocketAreIgnored()
    {
        const qint64 s3chat = 3298534883340;  // server 3, raw 12
        auto extra = chat(s3chat, u"direct"_s, {ann});
        store->mutateChats([&](auto &l) { l.append(extra); });
        store->handleEvent(frame({{u"type"_s, u"chatRemoved"_s}, {u"chatId"_s, s3chat}}));
        QVERIFY(std::any_of(store->chats().begin(), store->chats().end(), [&](const auto &c) { return c.id == s3chat; }));
        store->handleEvent(messageFrame(5, 2199023255557, 2, u"bob"_s, u"x"_s));
        QCOMPARE(store->resyncs, 0);
        // The same removal from server 3 itself applies.
        store->handleEvent(frame({{u"type"_s, u"chatRemoved"_s}, {u"chatId"_s, 12}}), 3);
        QVERIFY(std::none_of(store->chats().begin(), store->chats().end(), [&](const auto &c) { return c.id == s3chat; }));
    }

    void markReadWaitsForTheAppInFront()
    {
        store->mutateChats([](auto &list) { list[0].unread = 2; });
        store->setSelectedChatId(10);
        store->setAppActive(false);
        store->markRead(10);
        QCOMPARE(unread(10), std::optional<qint64>(2));
        store->setAppActive(true);
        QCOMPARE(unread(10), std::optional<qint64>(0));
    }

    void toastsKeepTheLatest()
    {
        store->showToast(u"A"_s);
        advance(1'000);
        store->showToast(u"B"_s);
        advance(1'499);
        QCOMPARE(store->toast(), std::optional<QString>(u"B"_s));
        advance(1);
        QCOMPARE(store->toast(), std::nullopt);
    }

    void bannersByKindAndTheirClears()
    {
        store->setAgentId(50);
        auto agent = chat(12, u"direct"_s, {ann, user(50, u"claude"_s)});
        store->mutateChats([&](auto &l) { l.append(agent); });
        store->handleEvent(messageFrame(300, 10, 2, u"bob"_s, u"see https://x.test"_s));
        QVERIFY(store->inAppBanner());
        QCOMPARE(store->inAppBanner()->chatId, std::optional<qint64>(10));
        QCOMPARE(store->inAppBanner()->title, u"bob"_s);
        QCOMPARE(store->inAppBanner()->sender, u"bob"_s);
        QCOMPARE(store->inAppBanner()->text, u"see https://x.test"_s);
        QCOMPARE(store->inAppBanner()->avatarUserId, 2);
        advance(4'000);
        QCOMPARE(store->inAppBanner(), std::nullopt);
        store->handleEvent(messageFrame(301, 10, 2, u"bob"_s, u"see HTTPS://x.test"_s));
        store->handleEvent(messageFrame(302, 10, 2, u"bob"_s, u"hi"_s));
        QCOMPARE(store->inAppBanner(), std::nullopt);

        store->handleEvent(messageFrame(303, 12, 50, u"claude"_s, u"🔐 Allow rm -rf build?"_s));
        QVERIFY(store->inAppBanner());
        Message prompt;
        prompt.text = u"🔐 Allow rm -rf build?"_s;
        QCOMPARE(store->inAppBanner()->text, prompt.displayText());
        QCOMPARE(store->inAppBanner()->title, u"claude"_s);
        QCOMPARE(store->inAppBanner()->chatId, std::optional<qint64>(12));
        advance(2'000);
        // Replaced after 2 s: the old clear (at 5 s) leaves the new one alone.
        store->handleEvent(frame({{u"type"_s, u"userJoined"_s}, {u"user"_s, QJsonObject{{u"id"_s, 5}, {u"username"_s, u"carol"_s}}}}));
        QCOMPARE(store->inAppBanner()->title, u"carol"_s);
        QCOMPARE(store->inAppBanner()->text, u"joined Velloran"_s);
        QCOMPARE(store->inAppBanner()->chatId, std::nullopt);
        advance(3'000);
        QVERIFY(store->inAppBanner());
        advance(1'000);
        QCOMPARE(store->inAppBanner(), std::nullopt);
        store->handleEvent(messageFrame(304, 12, 50, u"claude"_s, u"done"_s));
        QCOMPARE(store->inAppBanner(), std::nullopt);

        store->setMutedChats({10});
        store->handleEvent(messageFrame(305, 10, 2, u"bob"_s, u"see https://y.test"_s));
        QCOMPARE(store->inAppBanner(), std::nullopt);
        store->setAppActive(false);
        store->handleEvent(messageFrame(306, 10, 2, u"bob"_s, u"muted"_s));
        QVERIFY(rec->posted.isEmpty());
        // Style badge: nothing is posted while the app is away.
        NotifPrefs prefs;
        prefs.directMessages.level = NotifLevel::badge;
        prefs.groupMessages.level = NotifLevel::badge;
        prefs.mentions.level = NotifLevel::badge;
        store->StoreState::setNotifPrefs(prefs);
        store->handleEvent(messageFrame(307, 20, 2, u"bob"_s, u"hey"_s));
        QVERIFY(rec->posted.isEmpty());
        QCOMPARE(rec->lastBadge(), std::optional<qint64>(store->unreadChatCount()));
        QVERIFY(store->unreadChatCount() > 0);
    }

    void groupNotificationsCarryTheSender()
    {
        store->setAppActive(false);
        store->handleEvent(messageFrame(200, 20, 2, u"bob"_s, u"<b>hi</b> & co"_s));
        QCOMPARE(rec->posted.size(), 1);
        QCOMPARE(rec->posted[0].title, u"Team"_s);
        QCOMPARE(rec->posted[0].subtitle, std::optional<QString>(u"bob"_s));
        store->mutateChats([](auto &l) {
            for (auto &c : l)
                if (c.id == 20)
                    c.title = u"bob"_s;
        });
        store->handleEvent(messageFrame(201, 20, 2, u"bob"_s, u"again"_s));
        QCOMPARE(rec->posted[1].subtitle, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeDispatch)
#include "tst_realtime_dispatch.moc"
