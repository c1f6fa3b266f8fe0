// The new-conversation sheet's models over a store whose state is set directly:
// the machine list's row changes, the picker-or-invite choice and finishing,
// and the group panel's candidates and "Create" rule.
#include "SignInTestKit.h"

#include "GroupCreateModel.h"
#include "MachineListModel.h"
#include "NewChatSheetModel.h"

#include "store/ServerProfile.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace SignInTest;

namespace {

ServerProfile profile(qint64 id, const QString &name, const QString &url)
{
    ServerProfile p;
    p.serverId = id;
    p.name = name;
    p.url = url;
    return p;
}

User user(qint64 id, const QString &name)
{
    User u;
    u.id = id;
    u.username = name;
    return u;
}

QStringList names(const QAbstractItemModel &m, int role)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, 0).data(role).toString();
    return out;
}

} // namespace

class TstNewChatModels : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }

    // The primary host appears when it is online, named or has usage; extra
    // servers with a token follow in stored order. Changes arrive as row
    // inserts, updates, moves and removes, never as a reset.
    void machineRows()
    {
        Installation inst;
        auto store = inst.start();
        MachineListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        model.setStore(store.get());
        QCOMPARE(model.rowCount(), 0);

        store->setClaudeHostOnline(true);
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex m0 = model.index(0, 0);
        QCOMPARE(m0.data(MachineListModel::ServerIdRole).toLongLong(), 0);
        QCOMPARE(m0.data(MachineListModel::NameRole).toString(), QStringLiteral("This Mac"));
        QCOMPARE(m0.data(MachineListModel::SubtitleRole).toString(), QStringLiteral("Local Mac"));
        QVERIFY(m0.data(MachineListModel::IsMacRole).toBool());
        QVERIFY(model.isEnabled(0));

        // A server without a token is not a machine; once it has one it is, and
        // it answers when its link is up.
        store->setExtraServers({profile(2, QStringLiteral("lab"), QStringLiteral("http://lab.example:9000")),
                                profile(3, QStringLiteral("x3"), QStringLiteral("not a url"))});
        QCOMPARE(model.rowCount(), 1);
        store->setServerTokens({{2, QStringLiteral("t2")}, {3, QStringLiteral("t3")}});
        QCOMPARE(names(model, MachineListModel::NameRole), (QStringList{"This Mac", "lab", "x3"}));
        QCOMPARE(names(model, MachineListModel::SubtitleRole), (QStringList{"Local Mac", "lab.example", "not a url"}));
        QVERIFY(!model.index(1, 0).data(MachineListModel::IsMacRole).toBool());
        QVERIFY(!model.isEnabled(1));
        store->setExtraWSConnected({{2, true}});
        QVERIFY(model.isEnabled(1));
        QVERIFY(model.index(1, 0).data(MachineListModel::AnsweringRole).toBool());
        store->setServerAnswering({{3, true}});
        QVERIFY(model.isEnabled(2));

        // A Linux primary host is a "Server"; a Mac-reporting extra server shows as a Mac.
        store->setServerPlatform({{0, QStringLiteral("linux")}, {3, QStringLiteral("macos")}});
        QCOMPARE(model.index(0, 0).data(MachineListModel::NameRole).toString(), QStringLiteral("Server"));
        QCOMPARE(model.index(0, 0).data(MachineListModel::SubtitleRole).toString(), QStringLiteral("Linux server"));
        QVERIFY(!model.index(0, 0).data(MachineListModel::IsMacRole).toBool());
        QVERIFY(model.index(2, 0).data(MachineListModel::IsMacRole).toBool());

        // Reordered servers move rows; a dropped one is removed; the host going
        // offline greys its row.
        const int insertsBefore = inserts.size();
        store->setExtraServers({profile(3, QStringLiteral("x3"), QStringLiteral("not a url")),
                                profile(2, QStringLiteral("lab"), QStringLiteral("http://lab.example:9000"))});
        QCOMPARE(model.serverIdAt(1), qint64(3));
        QCOMPARE(model.serverIdAt(2), qint64(2));
        QVERIFY(!moves.isEmpty());
        QCOMPARE(inserts.size(), insertsBefore);
        store->setClaudeHostOnline(false);
        QCOMPARE(model.rowCount(), 2);
        store->setClaudeHostName(QStringLiteral("studio"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0, 0).data(MachineListModel::NameRole).toString(), QStringLiteral("studio"));
        QVERIFY(!model.isEnabled(0));
        QVERIFY(!removes.isEmpty());
        QVERIFY(!changes.isEmpty());
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.serverIdAt(7), qint64(-1));
        QVERIFY(!model.isEnabled(-1));
    }

    // The picker shows while a machine is known and the user has not asked to
    // join by code; asking is for the rest of the sheet's life.
    void pickerOrInvite()
    {
        Installation inst;
        auto store = inst.start();
        NewChatSheetModel vm;
        QSignalSpy shows(&vm, &NewChatSheetModel::showsPickerChanged);
        vm.setStore(store.get());
        QVERIFY(!vm.showsPicker());
        store->setClaudeHostOnline(true);
        QVERIFY(vm.showsPicker());
        store->setClaudeHostOnline(false);
        QVERIFY(!vm.showsPicker());
        store->setExtraServers({profile(2, QStringLiteral("lab"), QStringLiteral("http://lab"))});
        QVERIFY(!vm.showsPicker());
        store->setServerTokens({{2, QStringLiteral("t")}});
        QVERIFY(vm.showsPicker());
        QCOMPARE(shows.size(), 3);
        vm.setJoinByCode(true);
        QVERIFY(!vm.showsPicker());
        store->setClaudeHostOnline(true);
        QVERIFY(!vm.showsPicker());
    }

    // Finishing with an id selects it; without one the selection stays.
    void finishSelects()
    {
        Installation inst;
        auto store = inst.start();
        NewChatSheetModel vm;
        vm.setStore(store.get());
        store->setSelectedChatId(5);
        vm.finish(QVariant());
        QCOMPARE(store->selectedChatId(), std::optional<qint64>(5));
        vm.finish(QVariant::fromValue(nullptr));
        QCOMPARE(store->selectedChatId(), std::optional<qint64>(5));
        vm.finish(QVariant(qint64(2199023255629)));
        QCOMPARE(store->selectedChatId(), std::optional<qint64>(2199023255629));
        vm.finish(42.0);  // a number from QML
        QCOMPARE(store->selectedChatId(), std::optional<qint64>(42));
    }

    // Candidates: every user but me and the agent user, in the store's order,
    // bots kept; "Create" needs a name beyond spaces and tabs and a member.
    void groupCandidates()
    {
        Installation inst;
        auto store = inst.start();
        store->setUsers({user(4, QStringLiteral("cleo")), user(1, QStringLiteral("ann")),
                         user(9, QStringLiteral("claude")), user(2, QStringLiteral("ci"))});
        GroupCreateModel vm;
        QAbstractItemModelTester tester(vm.candidates(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm.setStore(store.get());
        // Without me and agent id every user is a candidate.
        QCOMPARE(names(*vm.candidates(), GroupCandidatesModel::NameRole),
                 (QStringList{"cleo", "ann", "claude", "ci"}));
        store->setMe(user(1, QStringLiteral("ann")));
        store->setAgentId(9);
        QCOMPARE(names(*vm.candidates(), GroupCandidatesModel::NameRole), (QStringList{"cleo", "ci"}));

        QVERIFY(!vm.canCreate());
        vm.setTitle(QStringLiteral(" \t "));
        vm.toggle(2);
        QVERIFY(!vm.canCreate());
        QVERIFY(vm.candidates()->index(1, 0).data(GroupCandidatesModel::PickedRole).toBool());
        vm.setTitle(QStringLiteral("\nT"));
        QVERIFY(vm.canCreate());
        vm.setTitle(QStringLiteral("\n"));  // a line break is not trimmed here
        QVERIFY(vm.canCreate());
        // Ticking and unticking restores the picked set.
        vm.toggle(4);
        vm.toggle(4);
        QCOMPARE(vm.picked(), (QList<qint64>{2}));
        vm.toggle(2);
        QVERIFY(vm.picked().isEmpty());
        QVERIFY(!vm.canCreate());
        QVERIFY(!vm.candidates()->index(1, 0).data(GroupCandidatesModel::PickedRole).toBool());
    }
};

QTEST_MAIN(TstNewChatModels)
#include "tst_newchat_models.moc"
