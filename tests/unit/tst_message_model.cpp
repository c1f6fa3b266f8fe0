// The timeline model follows one conversation's history through the store's
// merges as row inserts, moves, changes and removes, never a reset after the
// first fill; row 0 is the oldest message.
#include "StoreTestKit.h"

#include "store/MessageListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

Message msg(qint64 id, qint64 chatId = 7, const QString &text = QStringLiteral("m"))
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = 1;
    m.senderName = QStringLiteral("ann");
    m.text = text;
    m.createdAt = 1000 + id;
    m.isPending = id < 0;
    return m;
}

QList<Message> msgs(std::initializer_list<qint64> ids)
{
    QList<Message> out;
    for (qint64 id : ids)
        out.append(msg(id));
    return out;
}

// The ids shown, the last row (the newest) first.
QList<qint64> rows(const MessageListModel &model)
{
    QList<qint64> out;
    for (int r = model.rowCount() - 1; r >= 0; --r)
        out.append(model.data(model.index(r), MessageListModel::MessageIdRole).toLongLong());
    return out;
}

QList<qint64> reversedIds(const QList<Message> &list)
{
    QList<qint64> out;
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        out.append(it->id);
    return out;
}

} // namespace

class TstMessageModel : public QObject {
    Q_OBJECT
private slots:
    void mergesAreRowChanges()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMessages({{7, msgs({100, 105})}, {8, msgs({1})}});
        MessageListModel model(store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChatId(7);
        QCOMPARE(rows(model), (QList<qint64>{105, 100}));

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);

        // Unsent copies appended: each one insertion at the end.
        for (qint64 id : {-1, -2, -3})
            store->mutateMessages([&](auto &all) { all[7].append(msg(id)); });
        QCOMPARE(inserts.size(), 3);
        QCOMPARE(inserts.last().at(1).toInt(), 4);
        // A stored message goes before the unsent copies: one insertion at row 2.
        store->upsertMessage(msg(110));
        QCOMPARE(rows(model), (QList<qint64>{-3, -2, -1, 110, 105, 100}));
        QCOMPARE(inserts.last().at(1).toInt(), 2);
        QCOMPARE(inserts.last().at(2).toInt(), 2);
        // The same id again with other content: one changed row.
        store->upsertMessage(msg(110, 7, QStringLiteral("edited")));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.last().at(0).toModelIndex().row(), 2);
        QCOMPARE(model.data(model.index(2), MessageListModel::TextRole).toString(), QStringLiteral("edited"));
        // A copy replaced by the server's copy: one removal, one insertion.
        store->removeMessage(7, -1);
        store->upsertMessage(msg(111));
        QCOMPARE(rows(model), (QList<qint64>{-3, -2, 111, 110, 105, 100}));
        // Another conversation's change is no change here.
        const auto before = inserts.size() + removes.size() + changes.size();
        store->upsertMessage(msg(2, 8));
        QCOMPARE(inserts.size() + removes.size() + changes.size(), before);

        // An older page in front of the history: one insertion at row 0.
        inserts.clear();
        store->mutateMessages([&](auto &all) { all[7] = msgs({50, 60, 70}) + all[7]; });
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(inserts.last().at(1).toInt(), 0);
        QCOMPARE(inserts.last().at(2).toInt(), 2);

        // A refresh-style rewrite: a deleted entry goes, a new one comes, order kept.
        store->mutateMessages([&](auto &all) {
            all[7] = msgs({50, 60, 70, 100, 110, 111, 112}) + msgs({-2, -3});
        });
        QCOMPARE(reversedIds(store->messages()[7]), rows(model));
        // A reordering becomes a move, not a reset.
        store->mutateMessages([&](auto &all) { all[7] = msgs({50, 60, 70, 100, 110, 111, 112, -3, -2}); });
        QCOMPARE(reversedIds(store->messages()[7]), rows(model));
        QVERIFY(!moves.isEmpty());
        // The history dropped (conversation removed): every row goes.
        store->mutateMessages([&](auto &all) { all.remove(7); });
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(resets.size(), 0);
    }

    // Arbitrary rewrites keep the rows equal to the store's history, reversed.
    void followsAnyRewrite_data()
    {
        QTest::addColumn<QList<qint64>>("from");
        QTest::addColumn<QList<qint64>>("to");
        QTest::newRow("empty to some") << QList<qint64>{} << QList<qint64>{1, 2, 3};
        QTest::newRow("drop middle") << QList<qint64>{1, 2, 3, 4} << QList<qint64>{1, 4};
        QTest::newRow("replace all") << QList<qint64>{1, 2} << QList<qint64>{3, 4, 5};
        QTest::newRow("interleave") << QList<qint64>{1, 3, 5, -1} << QList<qint64>{1, 2, 3, 4, 5, 6, -1};
        QTest::newRow("reverse") << QList<qint64>{1, 2, 3, 4} << QList<qint64>{4, 3, 2, 1};
        QTest::newRow("rotate") << QList<qint64>{-1, 1, 2, 3} << QList<qint64>{1, 2, 3, -1};
        QTest::newRow("to empty") << QList<qint64>{1, 2} << QList<qint64>{};
    }
    void followsAnyRewrite()
    {
        QFETCH(QList<qint64>, from);
        QFETCH(QList<qint64>, to);
        StoreFixture fx;
        auto store = fx.start();
        auto build = [](const QList<qint64> &ids) {
            QList<Message> out;
            for (qint64 id : ids)
                out.append(msg(id));
            return out;
        };
        store->setMessages({{7, build(from)}});
        MessageListModel model(store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChatId(7);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        store->setMessages({{7, build(to)}});
        QCOMPARE(rows(model), reversedIds(build(to)));
        QCOMPARE(resets.size(), 0);
    }

    // The store's page merges reach the rows as exactly the rows they touch.
    void pageMergesTouchOnlyTheirRows()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMessages({{7, msgs({100, 101, 102, 103, 104, -1})}});
        MessageListModel model(store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChatId(7);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // An older page repeating the oldest stored message: one insertion of the rest.
        store->mergeOlderPage(7, msgs({97, 98, 99, 100}));
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(inserts.last().at(1).toInt(), 0);
        QCOMPARE(inserts.last().at(2).toInt(), 2);
        QCOMPARE(rows(model), (QList<qint64>{-1, 104, 103, 102, 101, 100, 99, 98, 97}));

        // A newest page from 102 on, with 103 deleted, 104 edited and 105 new: one
        // removal, one change, one insertion; the older rows and the copy untouched.
        inserts.clear();
        QList<Message> page = msgs({102, 104, 105});
        page[1].text = QStringLiteral("edited");
        store->mergeNewestPage(7, page, true, true);
        QCOMPARE(rows(model), (QList<qint64>{-1, 105, 104, 102, 101, 100, 99, 98, 97}));
        QCOMPARE(removes.size(), 1);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(model.data(model.index(6), MessageListModel::TextRole).toString(), QStringLiteral("edited"));
        // The same page again changes nothing.
        store->mergeNewestPage(7, page, true, true);
        QCOMPARE(inserts.size() + removes.size() + changes.size(), 3);
        QCOMPARE(resets.size(), 0);
    }

    // Upserts into the middle of a history: an edit changes its row, a missing older
    // message goes in at its place by id, an unsent copy is found among the copies.
    void upsertsFindTheirPlace()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMessages({{7, msgs({100, 200, 300, 400, -1, -2})}});
        MessageListModel model(store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChatId(7);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        store->upsertMessage(msg(200, 7, QStringLiteral("edited")));
        store->upsertMessage(msg(150));
        store->upsertMessage(msg(-1, 7, QStringLiteral("still sending")));
        QCOMPARE(rows(model), (QList<qint64>{-2, -1, 400, 300, 200, 150, 100}));
        QCOMPARE(reversedIds(store->messages()[7]), rows(model));
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(model.data(model.index(2), MessageListModel::TextRole).toString(), QStringLiteral("edited"));
        QCOMPARE(model.data(model.index(5), MessageListModel::TextRole).toString(), QStringLiteral("still sending"));
    }

    void loadOlderFollowsHasMore()
    {
        StoreFixture fx;
        auto store = fx.start();
        store->setMessages({{7, msgs({100})}});
        MessageListModel model(store.get());
        model.setChatId(7);
        QVERIFY(!model.canLoadOlder());
        store->setHasMore({{7, true}});
        QVERIFY(model.canLoadOlder());
        store->setLoadingOlder({7});
        QVERIFY(!model.canLoadOlder());
    }
};

QTEST_GUILESS_MAIN(TstMessageModel)
#include "tst_message_model.moc"
