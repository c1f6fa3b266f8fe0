// The comparison that ends a soak run of the window: a conversation's shown rows
// against the server's history of it.
#include "RowCheck.h"

#include <QTest>

namespace {

// Both ends are included and the ids rise by one, so position i holds id from + i: in stored(1,
// 80), position 30 is id 31. The tests below rely on this to pick ids by position.
QList<StoredMessage> stored(qint64 from, qint64 to)
{
    QList<StoredMessage> out;
    for (qint64 id = from; id <= to; ++id)
        out.append({id, QStringLiteral("text %1").arg(id), false});
    return out;
}

// Builds the rows of a window that shows exactly these messages; each test then damages the copy.
QList<ShownRow> shown(const QList<StoredMessage> &messages)
{
    QList<ShownRow> out;
    for (const StoredMessage &m : messages)
        out.append({m.id, m.text, m.edited});
    return out;
}

} // namespace

// Checks compareRows by starting from a faultless window over 80 stored messages and damaging
// either the shown rows or the server's list in one way per row. Each table row gives the five
// expected counts in the order compared, lost, doubled, stale, phantom. compare() then checks that
// the tally is clean exactly when the last four are zero, and that it has notes exactly when it is
// not clean.
class TstRowCheck : public QObject {
    Q_OBJECT
private slots:
    void compare_data()
    {
        QTest::addColumn<QList<ShownRow>>("rows");
        QTest::addColumn<QList<StoredMessage>>("server");
        QTest::addColumn<QList<qint64>>("expected");  // compared, lost, doubled, stale, phantom

        const QList<StoredMessage> server = stored(1, 80);
        QTest::newRow("every message shown") << shown(server) << server << QList<qint64>{80, 0, 0, 0, 0};
        // mid(30) leaves out ids 1 to 30, so 50 messages from id 31 on are compared. Messages
        // older than the first shown row are not counted as lost.
        QTest::newRow("older pages not loaded") << shown(server.mid(30)) << server << QList<qint64>{50, 0, 0, 0, 0};
        {
            QList<ShownRow> rows = shown(server.mid(30));
            // Id 0 marks a row the server has not numbered yet.
            rows.append({0, QStringLiteral("typed, not sent yet"), false});
            QTest::newRow("an unsent copy is not compared") << rows << server << QList<qint64>{50, 0, 0, 0, 0};
        }
        {
            QList<ShownRow> rows = shown(server.mid(30));
            // Position 10 is id 41, and removeLast() takes id 80. Both still count as compared, so
            // that number stays 50.
            rows.removeAt(10);
            rows.removeLast();
            QTest::newRow("a hole and the newest missing") << rows << server << QList<qint64>{50, 2, 0, 0, 0};
        }
        {
            QList<ShownRow> rows = shown(server.mid(30));
            // Id 50 is now shown twice and id 80 three times. The expected 2 counts messages, not
            // the three extra rows.
            rows.insert(20, rows.at(19));
            rows.append(rows.last());
            rows.append(rows.last());
            QTest::newRow("shown twice, and three times") << rows << server << QList<qint64>{50, 0, 2, 0, 0};
        }
        {
            QList<StoredMessage> edited = server;
            // Id 61 differs in both text and mark but counts once; id 71 differs in the mark
            // alone. That gives two stale messages.
            edited[60].text = QStringLiteral("edited");
            edited[60].edited = true;
            edited[70].edited = true;
            QTest::newRow("an edit not shown, an edited mark missing")
                << shown(server.mid(30)) << edited << QList<qint64>{50, 0, 0, 2, 0};
        }
        {
            QList<StoredMessage> deleted = server;
            // Takes id 51 off the server's list, so 49 messages are compared and the row left over
            // is the phantom.
            deleted.removeAt(50);
            QTest::newRow("a deleted message still shown") << shown(server.mid(30)) << deleted << QList<qint64>{49, 0, 0, 0, 1};
        }
        // With no shown row to start from, the newest 50 of the 80 messages are the ones expected.
        QTest::newRow("nothing shown: the newest page is lost") << QList<ShownRow>{} << server << QList<qint64>{50, 50, 0, 0, 0};
        QTest::newRow("an empty conversation") << QList<ShownRow>{} << QList<StoredMessage>{} << QList<qint64>{0, 0, 0, 0, 0};
    }
    void compare()
    {
        QFETCH(QList<ShownRow>, rows);
        QFETCH(QList<StoredMessage>, server);
        QFETCH(QList<qint64>, expected);
        RowTally t;
        compareRows(t, 7, rows, server);
        QCOMPARE((QList<qint64>{t.compared, t.lost, t.doubled, t.stale, t.phantom}), expected);
        QCOMPARE(t.clean(), expected.mid(1) == QList<qint64>({0, 0, 0, 0}));
        // Every difference is named, with its conversation.
        QCOMPARE(t.notes.isEmpty(), t.clean());
        for (const QString &note : std::as_const(t.notes))
            QVERIFY2(note.startsWith(QStringLiteral("chat 7: ")), qPrintable(note));
    }
};

QTEST_GUILESS_MAIN(TstRowCheck)
#include "tst_row_check.moc"
