// Applying a new keyed list to a list model: the rows end equal to the new list,
// every kept row's persistent index follows it, and the model announces the
// change as row removes, moves, inserts and one dataChanged per changed row,
// never as a reset.
#include "TestSupport.h"

#include "util/KeyedList.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Item {
    QString key;
    int value = 0;
    bool operator==(const Item &) const = default;
};

class ItemModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
            return {};
        return m_rows.at(index.row()).key;
    }
    void apply(const QList<Item> &next)
    {
        KeyedList::apply(*this, m_rows, next, [](const Item &item) { return item.key; });
    }
    const QList<Item> &rows() const { return m_rows; }

private:
    friend struct ::KeyedList;
    QList<Item> m_rows;
};

// "a" is the row of key a with value 0, "a:2" the same key with value 2.
QList<Item> items(const QStringList &texts)
{
    QList<Item> out;
    for (const QString &text : texts) {
        const QStringList parts = text.split(u':');
        out << Item{parts.at(0), parts.size() > 1 ? parts.at(1).toInt() : 0};
    }
    return out;
}

// Where the old row lands: the n-th row of a key in the old list is the n-th
// row of that key in the new one; -1 when it has none.
int landing(const QList<Item> &old, int row, const QList<Item> &next)
{
    int nth = 0;
    for (int i = 0; i < row; ++i)
        nth += old[i].key == old[row].key ? 1 : 0;
    for (int j = 0; j < next.size(); ++j)
        if (next[j].key == old[row].key && nth-- == 0)
            return j;
    return -1;
}

// A fixed shuffle of n keyed rows, some dropped and some new ones mixed in.
QStringList shuffled(int n)
{
    QStringList out;
    quint32 seed = 7;
    QList<int> order;
    for (int i = 0; i < n; ++i)
        order << i;
    for (int i = n - 1; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        order.swapItemsAt(i, int(seed % quint32(i + 1)));
    }
    for (int i : order) {
        if (i % 7 == 3)
            continue;  // dropped
        out << (i % 5 == 0 ? QStringLiteral("k%1:1").arg(i) : QStringLiteral("k%1").arg(i));
        if (i % 11 == 0)
            out << QStringLiteral("new%1").arg(i);
    }
    return out;
}

QStringList sequence(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("k%1").arg(i);
    return out;
}

} // namespace

class TstKeyedList : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }

    void apply_data()
    {
        QTest::addColumn<QStringList>("old");
        QTest::addColumn<QStringList>("next");
        // Signals expected; -1 where the count does not matter.
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("inserts");
        // The keys of the rows announced as changed, in order.
        QTest::addColumn<QStringList>("changed");

        const QStringList abc{"a", "b", "c"};
        QTest::newRow("empty to full: one insert") << QStringList() << abc << 0 << 0 << 1 << QStringList();
        QTest::newRow("full to empty: one remove") << abc << QStringList() << 1 << 0 << 0 << QStringList();
        QTest::newRow("same list: nothing") << abc << abc << 0 << 0 << 0 << QStringList();
        QTest::newRow("reversed") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "c", "b", "a"} << 0 << 3 << 0
                                  << QStringList();
        QTest::newRow("last to first: one move across the list")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"e", "a", "b", "c", "d"} << 0 << 1 << 0 << QStringList();
        // Rows only move up: each row after the first moves up once.
        QTest::newRow("first to last") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"b", "c", "d", "e", "a"} << 0
                                       << 4 << 0 << QStringList();
        QTest::newRow("a changed row keeps its place")
            << abc << QStringList{"a", "b:1", "c"} << 0 << 0 << 0 << QStringList{"b"};
        QTest::newRow("a moved row that changed") << abc << QStringList{"c:2", "a", "b"} << 0 << 1 << 0
                                                  << QStringList{"c"};
        QTest::newRow("duplicates in the new list: the second is a new row")
            << QStringList{"a", "b"} << QStringList{"a", "b", "a:1"} << 0 << 0 << 1 << QStringList();
        QTest::newRow("a duplicate that goes") << QStringList{"a", "a:1", "b"} << QStringList{"b", "a"} << 1 << 1 << 0
                                               << QStringList();
        QTest::newRow("removes in runs from the end, inserts in runs")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"x", "e", "b:1", "y", "z"} << 2 << 1 << 2
            << QStringList{"b"};
        QStringList valueChanged;  // the shuffle's kept rows with a new value
        for (const QString &text : shuffled(200))
            if (text.contains(u':'))
                valueChanged << text.section(u':', 0, 0);
        QTest::newRow("200 rows shuffled, some gone, some new")
            << sequence(200) << shuffled(200) << -1 << -1 << -1 << valueChanged;
    }

    void apply()
    {
        QFETCH(QStringList, old);
        QFETCH(QStringList, next);
        QFETCH(int, removes);
        QFETCH(int, moves);
        QFETCH(int, inserts);
        QFETCH(QStringList, changed);

        ItemModel model;
        model.apply(items(old));
        QCOMPARE(model.rows(), items(old));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<QPersistentModelIndex> kept;
        for (int i = 0; i < model.rowCount(); ++i)
            kept << QPersistentModelIndex(model.index(i));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QStringList changedKeys;
        connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
            QCOMPARE(from, to);
            changedKeys << from.data().toString();
        });

        model.apply(items(next));

        QCOMPARE(model.rows(), items(next));
        for (int i = 0; i < kept.size(); ++i) {
            const int want = landing(items(old), i, items(next));
            QVERIFY2(want < 0 ? !kept[i].isValid() : kept[i].row() == want, qPrintable(old[i]));
        }
        QCOMPARE(resets.size(), 0);
        if (removes >= 0)
            QCOMPARE(removed.size(), removes);
        if (moves >= 0)
            QCOMPARE(moved.size(), moves);
        if (inserts >= 0)
            QCOMPARE(inserted.size(), inserts);
        QCOMPARE(changedKeys, changed);
    }
};

QTEST_MAIN(TstKeyedList)
#include "tst_keyed_list.moc"
