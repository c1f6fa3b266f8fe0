// The store's local work documents and tasks: their operations and the stored
// "workDocs" and "workTasks" keys, across a restart.
#include "StoreTestKit.h"

#include "util/Timing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Drives one store through adding, toggling, saving and deleting, checking both its lists and the
// JSON it leaves in the settings. A virtual clock is installed before the store starts, so the
// created time is an exact number. The store is then destroyed and a second one started on the
// same fixture, which must give back equal lists.
class TstWorkItemsStore : public QObject {
    Q_OBJECT
private slots:
    void tasksAndDocs()
    {
        Timing virt;
        virt.setVirtual(true, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
        Timing::install(&virt);
        StoreFixture fx;
        auto store = fx.start();

        // Cleared first so the check below sees only what the blank title causes: whitespace alone
        // must not write the key.
        Defaults::clearWriteLog();
        store->addWorkTask(QStringLiteral(" \n "));
        QVERIFY2(Defaults::writeLog().filter(QStringLiteral("workTasks")).isEmpty(), qPrintable(Defaults::writeLog().join(',')));
        store->addWorkTask(QStringLiteral("  Buy milk \n"));
        QCOMPARE(store->workTasks().first().title, QStringLiteral("Buy milk"));
        const QJsonObject first = QJsonDocument::fromJson(fx.defaults().value(QStringLiteral("workTasks")).toByteArray())
                                      .array().first().toObject();
        QCOMPARE(first.value("title").toString(), QStringLiteral("Buy milk"));
        QCOMPARE(first.value("done").toBool(), false);
        // Seconds from 2001 to the virtual 2025-01-01: 8766 days * 86400 = 757382400.
        QCOMPARE(first.value("createdAt").toDouble(), 757382400.0);
        const QString id = first.value("id").toString();
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toUpper());

        store->addWorkTask(QStringLiteral("Second"));
        store->toggleWorkTask(store->workTasks().last());
        QVERIFY(store->workTasks().last().done);

        // A delete that matched nothing still writes the key.
        fx.defaults().remove(QStringLiteral("workDocs"));
        store->deleteWorkDoc(WorkDoc());
        QCOMPARE(QJsonDocument::fromJson(fx.defaults().value(QStringLiteral("workDocs")).toByteArray()).array().size(), 0);
        // A missing key would also parse to an array of size 0, so only this line proves that the
        // key was written.
        QVERIFY(fx.defaults().value(QStringLiteral("workDocs")).isValid());

        WorkDoc older, newer;
        older.title = QStringLiteral("older");
        older.updatedAt = virt.now().addSecs(-60);
        newer.title = QStringLiteral("newer");
        newer.updatedAt = virt.now().addSecs(-120);
        store->saveWorkDoc(older);
        store->saveWorkDoc(newer);
        // "older" carries the later time here (-60 s against -120 s), so the latest updatedAt
        // comes first whatever the save order.
        QCOMPARE(store->workDocs().first().title, QStringLiteral("older"));
        newer.updatedAt = virt.now();
        store->saveWorkDoc(newer);
        QCOMPARE(store->workDocs().first().title, QStringLiteral("newer"));
        // Saving the same document again replaces its entry instead of adding a third.
        QCOMPARE(store->workDocs().size(), 2);

        const auto docs = store->workDocs();
        const auto tasks = store->workTasks();
        store.reset();
        auto again = fx.start();
        QCOMPARE(again->workDocs(), docs);
        QCOMPARE(again->workTasks(), tasks);
        Timing::install(nullptr);
    }
};

QTEST_GUILESS_MAIN(TstWorkItemsStore)
#include "tst_work_items_store.moc"
