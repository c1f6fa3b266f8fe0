// The settings sheet's members list over a real Store without a server: the
// rows of a group and of a direct conversation, the role fallback, presence on
// a virtual clock, and row changes (never a reset) under the model tester.
#include "MembersModel.h"
#include "StoreTestKit.h"

#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

User person(qint64 id, const QString &name, std::optional<qint64> lastSeen = std::nullopt)
{
    User u;
    u.id = id;
    u.username = name;
    u.lastSeen = lastSeen;
    return u;
}

ChatSummary chat(qint64 id, const QString &kind, const QList<User> &members)
{
    ChatSummary c;
    c.id = id;
    c.kind = kind;
    c.members = members;
    return c;
}

QStringList column(const MembersModel &m, int role)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i), role).toString();
    return out;
}

// ann (1, the user), bob (2), the agent (3), a bot (4).
struct World {
    StoreFixture fixture;
    std::unique_ptr<RecordingStore> store = fixture.start();
    Timing clock;

    World()
    {
        clock.setVirtual(true);
        Timing::install(&clock);
        store->setMe(person(1, QStringLiteral("ann")));
        store->setUsers({person(1, QStringLiteral("ann")), person(2, QStringLiteral("bob")),
                         person(3, QStringLiteral("Claude Code")), person(4, QStringLiteral("webshop"))});
        store->setAgentId(3);
        store->setBotIds({4});
    }
    ~World() { Timing::install(nullptr); }
    void setMembers(qint64 chatId, const QString &kind, const QList<User> &members)
    {
        QList<ChatSummary> list;
        for (const ChatSummary &c : store->chats())
            if (c.id != chatId)
                list << c;
        list << chat(chatId, kind, members);
        store->setChats(ChatList(list));
    }
    void setLastSeen(qint64 userId, qint64 at)
    {
        store->mutateUsers([&](QList<User> &list) {
            for (User &u : list)
                if (u.id == userId)
                    u.lastSeen = at;
        });
    }
};

} // namespace

class TstChatMembers : public QObject {
    Q_OBJECT
private slots:
    void groupRowsAndRoles()
    {
        World w;
        const QList<User> members{person(1, "ann"), person(2, "bob"), person(3, "Claude Code"), person(4, "webshop")};
        w.setMembers(100, QStringLiteral("group"), members);
        MembersModel m(w.store.get(), chat(100, QStringLiteral("group"), members));
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Every member of a group, bots included, in stored order.
        QCOMPARE(column(m, MembersModel::UsernameRole), (QStringList{"ann", "bob", "Claude Code", "webshop"}));
        // No role table: the user is the owner, everyone else a plain user.
        QCOMPARE(column(m, MembersModel::RoleRole), (QStringList{"Owner", "User", "User", "User"}));
        QCOMPARE(column(m, MembersModel::RemovableRole), (QStringList{"false", "true", "false", "false"}));
        QCOMPARE(column(m, MembersModel::IsMeRole), (QStringList{"true", "false", "false", "false"}));
        QCOMPARE(m.data(m.index(1), MembersModel::UserIdRole).toLongLong(), 2);
        QCOMPARE(m.roleNames().value(MembersModel::PresenceLineRole), QByteArray("presenceLine"));

        // A reloaded role table changes the rows it names, and only those.
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        w.store->setGroupRoles({{100, {{1, GroupRole(GroupRole::admin)}, {2, GroupRole(GroupRole::owner)}}}});
        QCOMPARE(column(m, MembersModel::RoleRole), (QStringList{"Admin", "Owner", "User", "User"}));
        QCOMPARE(changed.size(), 2);

        // Without the user's record no row is the user's, and every human row can be removed.
        w.store->setGroupRoles({});
        w.store->setMe(std::nullopt);
        QCOMPARE(column(m, MembersModel::RoleRole), (QStringList{"User", "User", "User", "User"}));
        QCOMPARE(column(m, MembersModel::RemovableRole), (QStringList{"true", "true", "false", "false"}));
        QCOMPARE(column(m, MembersModel::IsMeRole), (QStringList{"false", "false", "false", "false"}));
    }

    void participantsAndPresence()
    {
        World w;
        const qint64 now = w.clock.nowMs();
        const QList<User> members{person(1, "ann"), person(2, "bob"), person(3, "Claude Code")};
        w.setMembers(200, QStringLiteral("direct"), members);
        MembersModel m(w.store.get(), chat(200, QStringLiteral("direct"), members));
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The agent is not a participant; roles are a group's only.
        QCOMPARE(column(m, MembersModel::UsernameRole), (QStringList{"ann", "bob"}));
        QCOMPARE(column(m, MembersModel::RoleRole), (QStringList{"", ""}));
        QCOMPARE(m.data(m.index(1), MembersModel::PresenceLineRole).toString(), QStringLiteral("Offline"));
        QVERIFY(!m.data(m.index(1), MembersModel::ConnectedRole).toBool());

        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        w.store->setOnlineUserIds({2});
        QVERIFY(m.data(m.index(1), MembersModel::ConnectedRole).toBool());
        QCOMPARE(m.data(m.index(1), MembersModel::PresenceLineRole).toString(), QStringLiteral("Connected"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);

        // Gone offline 90 s ago: still connected; the sighting is read from the
        // store's user record, which presence events update.
        w.store->setOnlineUserIds({});
        w.setLastSeen(2, now - 90000);
        QVERIFY(m.data(m.index(1), MembersModel::ConnectedRole).toBool());
        QCOMPARE(m.data(m.index(1), MembersModel::PresenceLineRole).toString(), QStringLiteral("Connected"));
        // At 150 s the row turns by itself, with no store change.
        changed.clear();
        w.clock.advance(60s);
        QVERIFY(!m.data(m.index(1), MembersModel::ConnectedRole).toBool());
        const QString line = m.data(m.index(1), MembersModel::PresenceLineRole).toString();
        QVERIFY2(line.startsWith(QStringLiteral("Last seen ")), qPrintable(line));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    }

    void rowsFollowTheMembersWithoutReset()
    {
        World w;
        QList<User> members{person(1, "ann"), person(2, "bob")};
        w.setMembers(300, QStringLiteral("direct"), members);
        MembersModel m(w.store.get(), chat(300, QStringLiteral("direct"), members));
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&m, &QAbstractItemModel::rowsMoved);
        QSignalSpy count(&m, &MembersModel::countChanged);

        // bob leaves: one row removed.
        w.setMembers(300, QStringLiteral("direct"), {person(1, "ann")});
        QCOMPARE(column(m, MembersModel::UsernameRole), QStringList{"ann"});
        QCOMPARE(removed.size(), 1);
        // Two join, one of them ahead of the user.
        w.setMembers(300, QStringLiteral("direct"), {person(2, "bob"), person(1, "ann"), person(5, "cleo")});
        QCOMPARE(column(m, MembersModel::UsernameRole), (QStringList{"bob", "ann", "cleo"}));
        QCOMPARE(inserted.size(), 2);
        // The stored order changes: rows move.
        w.setMembers(300, QStringLiteral("direct"), {person(5, "cleo"), person(1, "ann"), person(2, "bob")});
        QCOMPARE(column(m, MembersModel::UsernameRole), (QStringList{"cleo", "ann", "bob"}));
        QVERIFY(moved.size() >= 1);
        // The conversation leaves the store: the kept record stands in.
        w.store->setChats(ChatList());
        QCOMPARE(column(m, MembersModel::UsernameRole), (QStringList{"ann", "bob"}));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(count.size(), 3);
    }

    // One presence change in a 200-member group announces that row alone.
    void largeGroupPresenceTouchesOneRow()
    {
        World w;
        QList<User> members{person(1, "ann")};
        QList<User> users = w.store->users();
        for (qint64 id = 1000; id < 1199; ++id) {
            members << person(id, QStringLiteral("user%1").arg(id));
            users << person(id, QStringLiteral("user%1").arg(id));
        }
        w.store->setUsers(users);
        w.setMembers(400, QStringLiteral("group"), members);
        MembersModel m(w.store.get(), chat(400, QStringLiteral("group"), members));
        QCOMPARE(m.rowCount(), 200);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        w.store->setOnlineUserIds({1100});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 101);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 101);
    }
};

QTEST_MAIN(TstChatMembers)
#include "tst_chat_members.moc"
