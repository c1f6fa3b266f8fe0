// Local work items: their JSON form and how they are restored from and
// written to a real settings file.
#include "TestSupport.h"
#include "models/WorkItems.h"
#include "util/Defaults.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

namespace {

// Zero point of the stored times: a JSON time of 1.5 means this instant plus 1500 ms.
const QDateTime kReference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// What a later process would read: a copy of the file on disk, opened afresh.
QVariant storedOnDisk(const TestSupport::TempSettings &tmp, const QString &key)
{
    // QFile::copy refuses to overwrite an existing file, so each call needs a fresh name.
    const QString copy = tmp.dir() + QStringLiteral("/copy-%1.vdat").arg(QUuid::createUuid().toString(QUuid::Id128));
    // Returns before the settings path is switched, so a failed copy yields an invalid QVariant
    // and leaves the path alone.
    if (!QFile::copy(tmp.settingsFile(), copy))
        return {};
    Defaults::setFilePath(copy);
    QVariant v;
    {
        // Scoped so that this object is gone before the path is set back to the test's own file.
        Defaults d;
        v = d.value(key);
    }
    Defaults::setFilePath(tmp.settingsFile());
    return v;
}

// Writes through a short-lived Defaults, so a TempSettings must already exist in the caller. Tests
// that go on to check the write log clear it after this call.
void store(const QString &key, const QVariant &value)
{
    Defaults d;
    d.setValue(key, value);
}

} // namespace

// Most restore and write tests follow one pattern: create a TempSettings, seed a key with store(),
// run the WorkItems call on a scoped Defaults, then compare the write log and the bytes from
// storedOnDisk(). The scope ends before the file is copied, so the check reads what reached the
// disk and not what the object holds.
class TstWorkItems : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void timesAreSecondsSince2001_data();
    void timesAreSecondsSince2001();
    void taskIdRestoresAndIsWrittenUpperCase();
    void decodeFailures_data();
    void decodeFailures();
    void madeInCodeDefaults();

    void restoreNothingStoredWritesNothing();
    void restoreDecodableWritesBackReEncoded();
    void restoreUndecodableLeavesBytesUntouched_data();
    void restoreUndecodableLeavesBytesUntouched();
    void writeReplacesStoredList();
    void invalidTimeWritesNothing();
};

void TstWorkItems::init()
{
    // Qt Test runs init() before every data row too, so each row starts with logging on and an
    // empty log. Without logging, the checks for an empty log would prove nothing.
    Defaults::setWriteLogEnabled(true);
    Defaults::clearWriteLog();
}

void TstWorkItems::cleanup()
{
    Defaults::setWriteLogEnabled(false);
}

void TstWorkItems::timesAreSecondsSince2001_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("reference is 0") << kReference << QByteArray("0");
    QTest::newRow("with fraction") << kReference.addMSecs(1500) << QByteArray("1.5");
    QTest::newRow("before 2001 is negative") << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)
                                             << QByteArray("-978307200");
    // 9145 days * 86400 + 30600 s for 08:30 = 790158600, and 250 ms adds .25.
    QTest::newRow("2026") << QDateTime(QDate(2026, 1, 15), QTime(8, 30, 0, 250), Qt::UTC)
                          << QByteArray("790158600.25");
}

void TstWorkItems::timesAreSecondsSince2001()
{
    QFETCH(QDateTime, time);
    QFETCH(QByteArray, json);
    const WorkDoc doc{.id = QUuid(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7")),
                      .title = QStringLiteral("t"), .body = QStringLiteral("b"), .updatedAt = time};
    const QByteArray bytes = Json::encode(doc);
    // Looks at the raw text, so a wrong zero point that encoding and decoding share cannot cancel
    // out unnoticed in the round trip below.
    QVERIFY2(bytes.contains("\"updatedAt\":" + json), bytes.constData());
    const auto back = Json::decode<WorkDoc>(bytes);
    QCOMPARE(back, doc);
    QCOMPARE(back.updatedAt.toMSecsSinceEpoch(), time.toMSecsSinceEpoch());
}

void TstWorkItems::taskIdRestoresAndIsWrittenUpperCase()
{
    TestSupport::TempSettings tmp;
    // The input differs from the written form in two ways: the id is lower case and "x" is a key
    // that tasks do not have. Restoring must accept both, then write the id in upper case and drop
    // "x".
    store(QStringLiteral("workTasks"),
          QByteArray(R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"Ship","done":false,"createdAt":-0.25,"x":1}])"));
    QList<WorkTask> tasks;
    {
        Defaults d;
        tasks = WorkItems::restoreTasks(d);
    }
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.at(0).id, QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    // -0.25 s is 250 ms before the reference, so negative fractions must keep their sign.
    QCOMPARE(tasks.at(0).createdAt, kReference.addMSecs(-250));
    const QByteArray onDisk = storedOnDisk(tmp, QStringLiteral("workTasks")).toByteArray();
    QVERIFY2(onDisk.contains(R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E")"), onDisk.constData());
    QVERIFY(!onDisk.contains("\"x\""));
    QCOMPARE(WorkTask::decodeList(onDisk), std::optional<QList<WorkTask>>(tasks));
}

// Each row breaks the format in one way, and a single bad element must fail the whole list.
void TstWorkItems::decodeFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray id = R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e")";
    QTest::newRow("missing done") << QByteArray("[{" + id + R"(,"title":"a","createdAt":0}])");
    QTest::newRow("done as text") << QByteArray("[{" + id + R"(,"title":"a","done":"no","createdAt":0}])");
    QTest::newRow("time as text")
        << QByteArray("[{" + id + R"(,"title":"a","done":true,"createdAt":"2001-01-01T00:00:00Z"}])");
    // 1e300 is a valid JSON number, but its milliseconds do not fit the 64-bit count behind
    // QDateTime.
    QTest::newRow("time beyond any calendar") << QByteArray("[{" + id + R"(,"title":"a","done":true,"createdAt":1e300}])");
    // QUuid's own parser accepts braces, so decoding has to be stricter than a plain QUuid
    // conversion.
    QTest::newRow("id in braces")
        << QByteArray(R"([{"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}","title":"a","done":true,"createdAt":0}])");
    QTest::newRow("null element") << QByteArray("[null]");
    QTest::newRow("object at top") << QByteArray("{" + id + R"(,"title":"a","done":true,"createdAt":0})");
    QTest::newRow("not JSON") << QByteArray("[{");
    QTest::newRow("empty bytes") << QByteArray();
}

void TstWorkItems::decodeFailures()
{
    QFETCH(QByteArray, json);
    // Tests for an empty optional; a decoded list with no elements would not pass as a failure.
    QVERIFY(!WorkTask::decodeList(json));
}

void TstWorkItems::madeInCodeDefaults()
{
    const WorkTask a{.title = QStringLiteral("a"), .createdAt = kReference};
    const WorkTask b{.title = QStringLiteral("a"), .createdAt = kReference};
    QVERIFY(!a.done);
    QVERIFY(!a.id.isNull());
    // Each task made without an id gets its own, so two with equal titles and times still differ.
    QVERIFY(a.id != b.id);
    auto same = a;
    // Equal values must hash alike under the same seed, or lookups in a QHash or QSet would miss
    // them.
    QCOMPARE(qHash(same, 3), qHash(a, 3));
    same.done = true;
    QVERIFY(same != a);
}

void TstWorkItems::restoreNothingStoredWritesNothing()
{
    TestSupport::TempSettings tmp;
    Defaults d;
    QVERIFY(WorkItems::restoreDocs(d).isEmpty());
    QVERIFY(WorkItems::restoreTasks(d).isEmpty());
    // An absent key reads as an empty list and must stay absent: restoring writes back only what
    // it decoded.
    QVERIFY(Defaults::writeLog().isEmpty());
    QVERIFY(!d.contains(QStringLiteral("workDocs")));
}

void TstWorkItems::restoreDecodableWritesBackReEncoded()
{
    TestSupport::TempSettings tmp;
    // Adjacent literals join into one array with loose spacing, an unknown key and ids in both
    // cases, so the written bytes can match only after re-encoding.
    const QByteArray stored =
        R"([ {"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"Plan","body":"x\ny","updatedAt":0,"old":true},)"
        R"( {"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","title":"Notes","body":"","updatedAt":86400.5} ])";
    store(QStringLiteral("workDocs"), stored);
    Defaults::clearWriteLog();

    QList<WorkDoc> docs;
    {
        Defaults d;
        docs = WorkItems::restoreDocs(d);
    }
    QCOMPARE(docs.size(), 2);
    QCOMPARE(docs.at(0).id, QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    // The raw literal holds a backslash and an n, which JSON decoding turns into a real line
    // break.
    QCOMPARE(docs.at(0).body, QStringLiteral("x\ny"));
    QCOMPARE(docs.at(0).updatedAt, kReference);
    QCOMPARE(docs.at(1).title, QStringLiteral("Notes"));
    // 86400.5 s is one day and 500 ms, that is 86400500 ms.
    QCOMPARE(docs.at(1).updatedAt, kReference.addMSecs(86400500));

    // The log must hold the key exactly once: one restore, one write.
    QCOMPARE(Defaults::writeLog(), QStringList{QStringLiteral("workDocs")});
    const QByteArray onDisk = storedOnDisk(tmp, QStringLiteral("workDocs")).toByteArray();
    // encodeList() returns an optional, which holds a value here because both documents have valid
    // times.
    QCOMPARE(onDisk, *WorkDoc::encodeList(docs));
    QVERIFY(onDisk.contains(R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E")"));
    QVERIFY(onDisk.contains(R"("updatedAt":0)"));
    QVERIFY(!onDisk.contains("old"));
    // Order is kept.
    QVERIFY(onDisk.indexOf("Plan") < onDisk.indexOf("Notes"));
}

// Covers bytes that fail to decode and values that are not bytes at all. The text row contains a
// well-formed list, yet is refused because it is stored as a QString.
void TstWorkItems::restoreUndecodableLeavesBytesUntouched_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("element without done (fixture)")
        << QVariant(TestSupport::fixture(QStringLiteral("json/work_tasks_missing_done.json")));
    QTest::newRow("not JSON") << QVariant(QByteArray("\xff\xfe garbage"));
    QTest::newRow("empty bytes") << QVariant(QByteArray(""));
    QTest::newRow("text, not bytes")
        << QVariant(QStringLiteral(R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"a","done":true,"createdAt":0}])"));
    QTest::newRow("a number") << QVariant(qint64(7));
}

void TstWorkItems::restoreUndecodableLeavesBytesUntouched()
{
    QFETCH(QVariant, stored);
    TestSupport::TempSettings tmp;
    store(QStringLiteral("workTasks"), stored);
    Defaults::clearWriteLog();
    {
        Defaults d;
        QVERIFY(WorkItems::restoreTasks(d).isEmpty());
    }
    QVERIFY(Defaults::writeLog().isEmpty());
    const QVariant after = storedOnDisk(tmp, QStringLiteral("workTasks"));
    // QVariant can treat numbers of different types as equal, so the type is compared on its own.
    QCOMPARE(after.typeId(), stored.typeId());
    QCOMPARE(after, stored);
}

void TstWorkItems::writeReplacesStoredList()
{
    TestSupport::TempSettings tmp;
    store(QStringLiteral("workTasks"), QByteArray("old bytes"));
    // The second task leaves id and done to their defaults; its generated id must survive the
    // round trip. The later time comes first, so a list sorted by time on writing would fail the
    // comparison.
    const QList<WorkTask> tasks{
        {.id = QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")), .title = QStringLiteral("b"),
         .done = true, .createdAt = kReference.addSecs(10)},
        {.title = QStringLiteral("a"), .createdAt = kReference},
    };
    {
        Defaults d;
        WorkItems::writeTasks(d, tasks);
    }
    const QByteArray onDisk = storedOnDisk(tmp, QStringLiteral("workTasks")).toByteArray();
    QCOMPARE(WorkTask::decodeList(onDisk), std::optional<QList<WorkTask>>(tasks));
    // Written documents come back through a restore unchanged.
    {
        Defaults d;
        WorkItems::writeDocs(d, {});
        // An empty list is stored as "[]" and does not remove the key.
        QCOMPARE(d.data(QStringLiteral("workDocs")), QByteArray("[]"));
        QCOMPARE(WorkItems::restoreTasks(d), tasks);
    }
}

void TstWorkItems::invalidTimeWritesNothing()
{
    TestSupport::TempSettings tmp;
    store(QStringLiteral("workDocs"), QByteArray("[]"));
    Defaults::clearWriteLog();
    {
        Defaults d;
        // updatedAt is left unset, so the list cannot be encoded. The write is dropped as a whole,
        // and the "[]" stored earlier stays in place.
        WorkItems::writeDocs(d, {WorkDoc{.title = QStringLiteral("no time")}});
    }
    QVERIFY(Defaults::writeLog().isEmpty());
    QCOMPARE(storedOnDisk(tmp, QStringLiteral("workDocs")).toByteArray(), QByteArray("[]"));
}

QTEST_GUILESS_MAIN(TstWorkItems)
#include "tst_workitems.moc"
