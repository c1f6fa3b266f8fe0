// The settings layer and the clock every later area relies on.
#include "TestSupport.h"
#include "util/Defaults.h"
#include "util/ListMove.h"
#include "util/MemoryRelease.h"
#include "util/Timing.h"
#include "util/TurnPacer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QSemaphore>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class TstFoundation : public QObject {
    Q_OBJECT
private slots:
    void defaultsKeepTypes();
    void defaultsBurstIsOneFileWrite();
    void defaultsFileIsPrivate();
    void defaultsDeferredValuesEncodeOnePerTurn();
    void defaultsEncodingRunsOnAWorkerAndYieldsToNewerValues();
    void defaultsUnwritableFileWarnsOnceAndKeepsValues();
    void tempSettingsLeaveNothingBehind();
    void virtualSleepCompletesWithoutRealWait();
    void virtualTimersFireInOrderAndRespectContext();
    void moveEntryMatchesQListMove();
    void memoryReleaseReturnsHolesAndCoalescesAsks();
    void pacerTakesOneWaiterPerTurnInOrder();
};

void TstFoundation::defaultsKeepTypes()
{
    TestSupport::TempSettings tmp;
    const QList<qint64> ids{1, -2, 9007199254740993LL};
    const QVariantMap map{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}};
    {
        Defaults d;
        d.setValue(QStringLiteral("bool"), true);
        d.setValue(QStringLiteral("int"), qint64(9007199254740993LL));
        d.setValue(QStringLiteral("double"), 0.25);
        d.setValue(QStringLiteral("text"), QStringLiteral("héllo"));
        d.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a"), QString()});
        d.setValue(QStringLiteral("ids"), QVariant::fromValue(ids));
        d.setValue(QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3));
        d.setValue(QStringLiteral("map"), map);
    }
    // A fresh process would read the file; drop the in-memory copy by reading a copy of it.
    const QString copy = tmp.dir() + QStringLiteral("/copy.vdat");
    QVERIFY(QFile::copy(tmp.settingsFile(), copy));
    Defaults::setFilePath(copy);
    Defaults d;
    QCOMPARE(d.value(QStringLiteral("bool")).typeId(), QMetaType::Bool);
    QCOMPARE(d.integer(QStringLiteral("int")), 9007199254740993LL);
    QCOMPARE(d.value(QStringLiteral("int")).typeId(), QMetaType::LongLong);
    QCOMPARE(d.number(QStringLiteral("double")), 0.25);
    QCOMPARE(d.string(QStringLiteral("text")), QStringLiteral("héllo"));
    QCOMPARE(d.value(QStringLiteral("list")).toStringList(), (QStringList{QStringLiteral("a"), QString()}));
    QCOMPARE(d.value(QStringLiteral("ids")).value<QList<qint64>>(), ids);
    QCOMPARE(d.data(QStringLiteral("bytes")), QByteArray("\x00\x01\xff", 3));
    QCOMPARE(d.value(QStringLiteral("map")).toMap(), map);
    // A typed read of another type gives the fallback.
    QCOMPARE(d.boolean(QStringLiteral("text"), true), true);
}

void TstFoundation::defaultsBurstIsOneFileWrite()
{
    TestSupport::TempSettings tmp;
    Defaults::setWriteLogEnabled(true);
    Defaults::clearWriteLog();
    Defaults &d = Defaults::standard();
    for (int i = 0; i < 50; ++i)
        d.setValue(QStringLiteral("k"), i);
    // Nothing on disk until the event loop turns.
    QVERIFY(!QFileInfo::exists(tmp.settingsFile()));
    QCoreApplication::processEvents();
    QVERIFY(QFileInfo::exists(tmp.settingsFile()));
    QCOMPARE(Defaults::writeLog().size(), 50);
    Defaults::setWriteLogEnabled(false);
}

void TstFoundation::defaultsDeferredValuesEncodeOnePerTurn()
{
    TestSupport::TempSettings tmp;
    Timing t;
    t.setVirtual(true);
    Timing::install(&t);
    Defaults &d = Defaults::standard();
    d.setValue(QStringLiteral("seed"), 1);
    d.flush();
    // A timer due at every turn stands for a frame: it must come between two encodings.
    QString log;
    QTimer frame;
    frame.setInterval(0);
    QObject::connect(&frame, &QTimer::timeout, &frame, [&] { log += QLatin1Char('|'); });
    QObject owner;
    const QStringList keys{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    for (const QString &key : keys)
        d.deferValue(key, &owner, [&d, &log, key] {
            log += key;
            d.setValue(key, key.toUpper());
        });
    const quint64 before = Defaults::fileReplacements();
    frame.start();
    // After a calm second the sync starts in the next turn.
    t.advance(std::chrono::seconds(2));
    d.setValue(QStringLiteral("seed"), 2);
    QTRY_COMPARE(Defaults::fileReplacements(), before + 1);
    frame.stop();
    QCOMPARE(QString(log).remove(QLatin1Char('|')).size(), keys.size());
    QVERIFY2(!log.contains(QRegularExpression(QStringLiteral("[a-d]{2}"))), qPrintable(log));
    // The one replacement holds every value.
    {
        QFile file(tmp.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_6_4);
        QMap<QString, QVariant> stored;
        in >> stored;
        for (const QString &key : keys)
            QCOMPARE(stored.value(key).toString(), key.toUpper());
    }
    // A flush on the way writes the rest at once.
    log.clear();
    for (const QString &key : keys)
        d.deferValue(key, &owner, [&d, &log, key] {
            log += key;
            d.setValue(key, key);
        });
    t.advance(std::chrono::seconds(1));
    for (int turn = 0; log.isEmpty() && turn < 100; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(log.size(), 1);
    d.flush();
    QCOMPARE(log.size(), keys.size());
    QCoreApplication::processEvents();
    QCOMPARE(log.size(), keys.size());
    Timing::install(nullptr);
}

namespace {
QByteArray storedBytes(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&f);
    in.setVersion(QDataStream::Qt_6_4);
    QMap<QString, QVariant> stored;
    in >> stored;
    return stored.value(key).toByteArray();
}
} // namespace

void TstFoundation::defaultsEncodingRunsOnAWorkerAndYieldsToNewerValues()
{
    TestSupport::TempSettings tmp;
    Timing t;
    t.setVirtual(true);
    Timing::install(&t);
    Defaults &d = Defaults::standard();
    d.setValue(QStringLiteral("seed"), 1);
    d.flush();
    QThread *const mainThread = QThread::currentThread();
    QObject owner;
    // A scheduled sync encodes on a worker.
    std::atomic_bool offMain{false};
    d.deferEncoding(QStringLiteral("m"), &owner, [&] {
        return Defaults::Encoding([&] {
            offMain = QThread::currentThread() != mainThread;
            return std::optional<QByteArray>("one");
        });
    });
    quint64 before = Defaults::fileReplacements();
    t.advance(std::chrono::seconds(2));
    d.setValue(QStringLiteral("seed"), 2);
    QTRY_COMPARE(Defaults::fileReplacements(), before + 1);
    QVERIFY(offMain);
    QCOMPARE(storedBytes(tmp.settingsFile(), QStringLiteral("m")), QByteArray("one"));

    // While the worker encodes, a read encodes at once here, and a newer value wins over
    // the worker's late result.
    QSemaphore gate;
    const auto open = qScopeGuard([&] { gate.release(8); });
    std::atomic_int onWorker{0};
    d.deferEncoding(QStringLiteral("m"), &owner, [&] {
        return Defaults::Encoding([&] {
            if (QThread::currentThread() != mainThread) {
                ++onWorker;
                gate.acquire();
            }
            return std::optional<QByteArray>("two");
        });
    });
    before = Defaults::fileReplacements();
    t.advance(std::chrono::seconds(2));
    d.setValue(QStringLiteral("seed"), 3);
    QTRY_COMPARE(onWorker.load(), 1);
    QCOMPARE(d.data(QStringLiteral("m")), QByteArray("two"));
    d.setValue(QStringLiteral("m"), QByteArray("three"));
    gate.release();
    QTRY_COMPARE(Defaults::fileReplacements(), before + 1);
    QCOMPARE(d.data(QStringLiteral("m")), QByteArray("three"));
    QCOMPARE(storedBytes(tmp.settingsFile(), QStringLiteral("m")), QByteArray("three"));
    Timing::install(nullptr);
}

void TstFoundation::defaultsFileIsPrivate()
{
    TestSupport::TempSettings tmp;
    {
        Defaults d;
        d.setValue(QStringLiteral("x"), 1);
    }
    const auto perms = QFileInfo(tmp.settingsFile()).permissions();
    QVERIFY(perms & QFileDevice::ReadOwner);
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
}

void TstFoundation::defaultsUnwritableFileWarnsOnceAndKeepsValues()
{
    TestSupport::TempSettings tmp;
    // A plain file where the folder should be: nothing can be written below it, even as root.
    QFile blocker(tmp.dir() + QStringLiteral("/blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Defaults::setFilePath(tmp.dir() + QStringLiteral("/blocker/settings.vdat"));
    TestSupport::failOnAnyWarning();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be written")));
    Defaults d;
    d.setValue(QStringLiteral("k"), 1);
    d.flush();
    d.setValue(QStringLiteral("k"), 2);
    d.flush();  // no second warning: an unexpected one fails the test
    QCOMPARE(d.integer(QStringLiteral("k")), 2);
}

void TstFoundation::tempSettingsLeaveNothingBehind()
{
    // A write whose sync is still queued when the folder goes must not bring it back.
    QString dir;
    {
        TestSupport::TempSettings tmp;
        dir = tmp.dir();
        Defaults::standard().setValue(QStringLiteral("k"), 1);
    }
    QCoreApplication::processEvents();
    QVERIFY(!QFileInfo::exists(dir));
    // The next standard instance opens whatever file is current.
    TestSupport::TempSettings other;
    Defaults::standard().setValue(QStringLiteral("k"), 2);
    Defaults::standard().flush();
    QVERIFY(QFileInfo::exists(other.settingsFile()));
}

void TstFoundation::virtualSleepCompletesWithoutRealWait()
{
    Timing t;
    t.setVirtual(true);
    Timing::install(&t);
    bool done = false;
    const QDateTime start = t.now();
    auto task = [&]() -> QCoro::Task<> {
        co_await Timing::instance().sleep(std::chrono::seconds(15));
        done = true;
    }();
    t.advance(std::chrono::milliseconds(14999));
    QVERIFY(!done);
    t.advance(std::chrono::milliseconds(1));
    QVERIFY(done);
    QCOMPARE(start.msecsTo(t.now()), 15000);
    Timing::install(nullptr);
}

void TstFoundation::virtualTimersFireInOrderAndRespectContext()
{
    Timing t;
    t.setVirtual(true);
    QStringList fired;
    auto *ctx = new QObject;
    t.singleShot(std::chrono::milliseconds(300), &t, [&] { fired << QStringLiteral("c"); });
    t.singleShot(std::chrono::milliseconds(100), &t, [&] {
        fired << QStringLiteral("a");
        t.singleShot(std::chrono::milliseconds(100), &t, [&] { fired << QStringLiteral("b"); });
    });
    t.singleShot(std::chrono::milliseconds(150), ctx, [&] { fired << QStringLiteral("gone"); });
    delete ctx;
    t.advance(std::chrono::seconds(1));
    QCOMPARE(fired, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(t.pendingTimers(), 0);
}

namespace {
// Relocatable, and owning heap data, so a wrong memmove shows as a wrong or broken value.
struct Boxed {
    QString text;
    QList<int> numbers;
    bool operator==(const Boxed &) const = default;
};
} // namespace
Q_DECLARE_TYPEINFO(Boxed, Q_RELOCATABLE_TYPE);

void TstFoundation::moveEntryMatchesQListMove()
{
    const auto make = [] {
        QList<Boxed> list;
        for (int i = 0; i < 6; ++i)
            list.append({QString::number(i).repeated(40), {i, i * 2}});
        return list;
    };
    for (int from = 0; from < 6; ++from) {
        for (int to = 0; to < 6; ++to) {
            QList<Boxed> expected = make();
            expected.move(from, to);
            QList<Boxed> moved = make();
            const QList<Boxed> shared = moved;  // the move detaches and leaves this copy alone
            moveEntry(moved, from, to);
            QCOMPARE(moved, expected);
            QCOMPARE(shared, make());
        }
    }
}

namespace {
qint64 residentAnonKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

void TstFoundation::memoryReleaseReturnsHolesAndCoalescesAsks()
{
#if !defined(__GLIBC__)
    QSKIP("only glibc keeps freed holes resident");
#else
    Timing t;
    t.setVirtual(true);
    Timing::install(&t);
    // 32 MB of 16 KB blocks, each followed by a small one that stays: freeing the big
    // ones leaves holes in mid-heap that the allocator keeps resident on its own.
    std::vector<std::unique_ptr<char[]>> big, kept;
    for (int i = 0; i < 2048; ++i) {
        big.emplace_back(new char[16000]);
        std::fill_n(big.back().get(), 16000, char(i));
        kept.emplace_back(new char[64]);
    }
    big.clear();
    const qint64 before = residentAnonKiB();
    QVERIFY(before > 0);

    const int start = MemoryRelease::releases();
    MemoryRelease::afterBulkWork();  // the first ask releases at once
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(MemoryRelease::releases(), start + 1);
    QVERIFY2(residentAnonKiB() < before - 16 * 1024,
             qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(residentAnonKiB())));

    // Asks within the quiet period make one release at its end.
    MemoryRelease::afterBulkWork();
    MemoryRelease::afterBulkWork();
    t.advance(MemoryRelease::kQuietPeriod - std::chrono::milliseconds(1));
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(MemoryRelease::releases(), start + 1);
    t.advance(std::chrono::milliseconds(1));
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(MemoryRelease::releases(), start + 2);

    // A settle puts the release off even when the quiet period is over.
    t.advance(MemoryRelease::kQuietPeriod);
    MemoryRelease::afterBulkWork(std::chrono::seconds(2));
    t.advance(std::chrono::milliseconds(1999));
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(MemoryRelease::releases(), start + 2);
    t.advance(std::chrono::milliseconds(1));
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(MemoryRelease::releases(), start + 3);
    Timing::install(nullptr);
#endif
}

void TstFoundation::pacerTakesOneWaiterPerTurnInOrder()
{
    // A timer due at every turn stands for a frame: it must come between any two pieces.
    QString log;
    QTimer frame;
    frame.setInterval(0);
    QObject::connect(&frame, &QTimer::timeout, &frame, [&] { log += QLatin1Char('|'); });
    frame.start();
    TurnPacer pacer;
    int finished = 0;
    auto worker = [&](QChar name) -> QCoro::Task<> {
        for (int piece = 0; piece < 3; ++piece) {
            co_await pacer.next();
            log += name;
        }
        ++finished;
    };
    auto a = worker(QLatin1Char('a')), b = worker(QLatin1Char('b')), c = worker(QLatin1Char('c'));
    QVERIFY(log.isEmpty());  // nothing runs in the turn that asked
    QTRY_COMPARE(finished, 3);
    frame.stop();
    QCOMPARE(QString(log).remove(QLatin1Char('|')), QStringLiteral("abcabcabc"));
    QVERIFY2(!log.contains(QRegularExpression(QStringLiteral("[abc]{2}"))), qPrintable(log));
}

QTEST_GUILESS_MAIN(TstFoundation)
#include "tst_foundation.moc"
