// The conversation list model over a real Store signed in to the local server:
// order by a person's last activity, moves as single row moves (never a reset or
// a layout change), search, and rows that follow typing, builds and messages.
#include "TestSupport.h"
#include "UiTestKit.h"

#include "ConversationListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A model under the tester with spies on the changes it must never make.
struct Watched {
    ConversationListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy layouts{&model, &QAbstractItemModel::layoutChanged};
    QSignalSpy moves{&model, &QAbstractItemModel::rowsMoved};
    explicit Watched(Store *store) { model.setStore(store); }
    QString title(int row) const { return model.data(model.index(row), ConversationListModel::TitleRole).toString(); }
    QVariant role(qint64 chatId, int role) const { return model.data(model.index(model.rowOf(chatId)), role); }
    void noReset() const
    {
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
    }
};

} // namespace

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
            for (const ChatSummary &c : shell.store->chats())
                if (c.id == w.model.chatIdAt(row))
                    return shell.store->userActivityAt(c);
            return qint64(-1);
        };
        for (int r = 1; r < 30; ++r)
            QVERIFY(activityAt(r - 1) >= activityAt(r));
        QTRY_VERIFY(shell.store->wsConnected());

        w.moves.clear();
        const qint64 lowest = w.model.chatIdAt(29);
        const qint64 top = w.model.chatIdAt(0);
        server.postMessage(lowest, bob, u"back on top"_s);
        QTRY_COMPARE(w.model.chatIdAt(0), lowest);
        QCOMPARE(w.moves.size(), 1);
        QCOMPARE(w.model.chatIdAt(1), top);
        QTRY_VERIFY(w.role(lowest, ConversationListModel::PreviewRole).toString().contains(u"back on top"_s));
        w.noReset();

        // A resync that changes many rows: still no reset.
        for (int i = 0; i < 20; ++i)
            server.postMessage(chats[i], bob, u"burst %1"_s.arg(i));
        QCoro::waitFor(shell.store->resync());
        QTRY_VERIFY(w.role(chats[19], ConversationListModel::PreviewRole).toString().contains(u"burst 19"_s));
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
            w.model.setQuery(c.query);
            QList<qint64> got;
            for (int r = 0; r < w.model.rowCount(); ++r)
                got << w.model.chatIdAt(r);
            std::sort(got.begin(), got.end());
            QList<qint64> want = c.expected;
            std::sort(want.begin(), want.end());
            QVERIFY2(got == want, qPrintable(c.query));
        }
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
        QCOMPARE(w.role(quiet, ConversationListModel::SecondLineRole).toString(), u"empty"_s);
        QCOMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"group"_s);
        QCOMPARE(w.role(team, ConversationListModel::PreviewRole).toString(), u"<tt>make</tt> <i>now</i>"_s);
        QCOMPARE(w.role(team, ConversationListModel::PosterNameRole).toString(), u"bob"_s);

        QSignalSpy changed(&w.model, &QAbstractItemModel::dataChanged);
        for (const auto &[id, name] : {std::pair{bob, u"bob"_s}, std::pair{cleo, u"cleo"_s}})
            server.pushEvent({{u"type"_s, u"typing"_s},
                              {u"chatId"_s, team},
                              {u"user"_s, QJsonObject{{u"id"_s, id}, {u"username"_s, name}}}});
        QTRY_COMPARE(w.role(team, ConversationListModel::TypingTextRole).toString(), u"bob, cleo are typing…"_s);
        QCOMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"typing"_s);
        // Only the typing conversation's row changed.
        for (const auto &args : std::as_const(changed))
            QCOMPARE(args.at(0).value<QModelIndex>().row(), w.model.rowOf(team));

        server.setBuild(team, u"building"_s, 40, u"upload to store"_s);
        QTRY_COMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"build"_s);
        QCOMPARE(w.role(team, ConversationListModel::BuildTextRole).toString(), u"Deploying… 40% · upload to store"_s);
        QCOMPARE(w.role(team, ConversationListModel::BuildIconRole).toString(), u"paperplane.fill"_s);
        QCOMPARE(w.role(team, ConversationListModel::BuildPercentRole).toDouble(), 40.0);
        server.setBuild(team, u"done"_s);
        QTRY_COMPARE(w.role(team, ConversationListModel::SecondLineRole).toString(), u"typing"_s);
        w.noReset();
    }
};

QTEST_MAIN(TestConversationList)
#include "tst_conversation_list.moc"
