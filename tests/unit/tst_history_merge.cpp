// Merging a fetched run of server messages into a loaded history: what a resync or a
// reopening after a dropped link must fill in, update and drop.
#include "store/FirstLoads.h"
#include "store/HistoryMerge.h"

#include <QTest>

namespace {

Message msg(qint64 id, const QString &text = {})
{
    Message m;
    m.id = id;
    m.chatId = 10002;
    m.text = text.isEmpty() ? QStringLiteral("m%1").arg(id) : text;
    return m;
}

QList<Message> msgs(std::initializer_list<qint64> ids)
{
    QList<Message> out;
    for (qint64 id : ids)
        out << msg(id);
    return out;
}

QList<qint64> ids(const QList<Message> &list)
{
    QList<qint64> out;
    for (const auto &m : list)
        out << m.id;
    return out;
}

} // namespace

class TstHistoryMerge : public QObject {
    Q_OBJECT
private slots:
    void merge_data()
    {
        QTest::addColumn<QList<Message>>("held");
        QTest::addColumn<QList<Message>>("fetched");
        QTest::addColumn<QList<qint64>>("expected");
        // A message newer than the gap arrived live before the resync: the gap is still filled.
        QTest::newRow("gap below newest held") << msgs({1, 2, 9}) << msgs({1, 2, 3, 4, 5, 9}) << QList<qint64>{1, 2, 3, 4, 5, 9};
        // Deleted on the server while the link was down.
        QTest::newRow("deleted in range") << msgs({1, 2, 3, 4}) << msgs({2, 4}) << QList<qint64>{1, 2, 4};
        // Older held history and messages newer than the fetch stay; unsent copies last.
        QTest::newRow("outside the range, unsent") << msgs({1, 5, -1, 12}) << msgs({5, 6, 7}) << QList<qint64>{1, 5, 6, 7, 12, -1};
        QTest::newRow("nothing fetched") << msgs({1, 2, -3}) << QList<Message>{} << QList<qint64>{1, 2, -3};
        QTest::newRow("empty history") << QList<Message>{} << msgs({7, 3, 3}) << QList<qint64>{3, 7};
    }
    void merge()
    {
        QFETCH(QList<Message>, held);
        QFETCH(QList<Message>, fetched);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(ids(mergeFetchedRun(held, fetched)), expected);
    }

    // A run from the conversation's start: held messages before it were deleted meanwhile.
    void fromStart()
    {
        QCOMPARE(ids(mergeFetchedRun(msgs({1, 2, 5, -1}), msgs({2, 5}), true)), (QList<qint64>{2, 5, -1}));
        QCOMPARE(ids(mergeFetchedRun(msgs({1, 2, -1}), {}, true)), (QList<qint64>{-1}));
    }

    // A run read from the newest end: a held message above it that was held before the
    // read is gone from the server; one that arrived while it was read stays.
    void fromTheNewestEnd()
    {
        const QSet<qint64> before{1, 2, 3, 4};
        QCOMPARE(ids(mergeFetchedRun(msgs({1, 2, 3, 4, 6, -1}), msgs({1, 2}), false, &before)), (QList<qint64>{1, 2, 6, -1}));
        // Everything deleted: only what arrived meanwhile and the unsent copies stay.
        QCOMPARE(ids(mergeFetchedRun(msgs({1, 2, 6, -1}), {}, true, &before)), (QList<qint64>{6, -1}));
    }

    // An edit made while the link was down replaces the held text.
    void editApplied()
    {
        Message edited = msg(2, QStringLiteral("after"));
        edited.editedAt = 5;
        const auto out = mergeFetchedRun(msgs({1, 2, 3}), {msg(1), edited, msg(3)});
        QCOMPARE(out[1].text, QStringLiteral("after"));
        QCOMPARE(out[1].editedAt, std::optional<qint64>(5));
    }

    // Events applied while the pages were in flight win over the pages' older copies.
    void liveChangesDuringTheFetch()
    {
        const QList<Message> before = msgs({1, 2, 3, 4});
        QList<Message> now = msgs({1, 3, 4, 5});  // 2 deleted live, 5 arrived live
        now[1].text = QStringLiteral("live edit");
        QList<Message> fetched = msgs({4, 1, 2, 3}); // read before the events, unsorted
        fetched[1].text = QStringLiteral("server edit"); // a server edit no event has brought
        const auto out = withLiveChanges(before, now, fetched);
        QCOMPARE(ids(out), (QList<qint64>{1, 3, 4}));
        QCOMPARE(out[0].text, QStringLiteral("server edit"));
        QCOMPARE(out[1].text, QStringLiteral("live edit"));
        QCOMPARE(ids(mergeFetchedRun(now, out)), (QList<qint64>{1, 3, 4, 5}));

        // A live message inside the run's range that the pages missed is kept.
        QCOMPARE(ids(withLiveChanges(msgs({1, 9}), msgs({1, 5, 9}), msgs({1, 9}))), (QList<qint64>{1, 5, 9}));
        // Nothing changed meanwhile: the run as fetched.
        QCOMPARE(ids(withLiveChanges(msgs({1, 2}), msgs({1, 2}), msgs({2, 3}))), (QList<qint64>{2, 3}));
    }

    // Two first loads of one conversation overlap. Events kept while the first ran belong
    // to its page; when it ends unstored, the later page (read after them, possibly far
    // newer) gets only the events that arrived since it began, so old ones cannot sit
    // below its page with a hole between.
    void firstLoadGetsOnlyItsOwnEvents()
    {
        FirstLoads::Loads loads;
        const quint64 first = FirstLoads::begin(loads, 7);
        QVERIFY(FirstLoads::keep(loads, 7, {msgs({1})[0], 0}));
        const quint64 second = FirstLoads::begin(loads, 7);
        QVERIFY(FirstLoads::keep(loads, 7, {std::nullopt, 5}));
        QVERIFY(FirstLoads::end(loads, 7, first, false).isEmpty());
        const auto events = FirstLoads::end(loads, 7, second, true);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].removedId, 5);
        QVERIFY(!loads.contains(7));
        QVERIFY(!FirstLoads::keep(loads, 7, {std::nullopt, 6}));
    }
};

QTEST_GUILESS_MAIN(TstHistoryMerge)
#include "tst_history_merge.moc"
