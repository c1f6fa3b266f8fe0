// Settings reach the disk at a calm pace without being lost: a burst is one or
// two file replacements, the last values are written within a second, on a
// clean quit and on SIGTERM, and the file on disk is always whole.
#include "TestSupport.h"
#include "util/Defaults.h"
#include "util/Timing.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// What a later process would read from the file, or nothing when it does not parse.
std::optional<QMap<QString, QVariant>> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream in(&f);
    in.setVersion(QDataStream::Qt_6_4);
    QMap<QString, QVariant> map;
    in >> map;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return map;
}

qint64 storedN(const QString &path)
{
    const auto map = readFile(path);
    return map ? map->value(QStringLiteral("n"), -1).toLongLong() : -2;
}

// Runs the probe to its end; stdout holds its "done" line.
QString runProbe(const QString &settings, int count, const QString &end, bool terminate)
{
    QProcess probe;
    probe.start(QStringLiteral(SETTINGS_PROBE_PATH), {settings, QString::number(count), end});
    QString out;
    if (!probe.waitForStarted(30000))
        return QStringLiteral("not started");
    while (!out.contains(QLatin1Char('\n')) && probe.waitForReadyRead(30000))
        out += QString::fromLatin1(probe.readAllStandardOutput());
    if (terminate)
        ::kill(pid_t(probe.processId()), SIGTERM);
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        return QStringLiteral("hung");
    }
    if (terminate && (probe.exitStatus() != QProcess::CrashExit || probe.exitCode() != SIGTERM))
        return QStringLiteral("ended otherwise: %1 %2").arg(int(probe.exitStatus())).arg(probe.exitCode());
    return out.trimmed();
}

} // namespace

class TstSettingsWrites : public QObject {
    Q_OBJECT
private slots:
    void burstIsWrittenAtACalmPace()
    {
        TestSupport::TempSettings tmp;
        Timing virtualTime;
        virtualTime.setVirtual(true);
        Timing::install(&virtualTime);
        Defaults &d = Defaults::standard();
        const quint64 before = Defaults::fileReplacements();
        // The first write after a calm second is on disk at the end of its turn.
        d.setValue(QStringLiteral("n"), qint64(0));
        QCoreApplication::processEvents();
        QCOMPARE(storedN(tmp.settingsFile()), 0);
        // A burst of one write per turn: every read sees the last value, the disk waits.
        for (qint64 i = 1; i <= 1000; ++i) {
            d.setValue(QStringLiteral("n"), i);
            QCOMPARE(d.integer(QStringLiteral("n")), i);
            QCoreApplication::processEvents();
        }
        QCOMPARE(storedN(tmp.settingsFile()), 0);
        virtualTime.advance(std::chrono::milliseconds(999));
        QCOMPARE(storedN(tmp.settingsFile()), 0);
        // Within a second of the burst's end, once.
        virtualTime.advance(std::chrono::milliseconds(1));
        QCOMPARE(storedN(tmp.settingsFile()), 1000);
        QCOMPARE(Defaults::fileReplacements() - before, quint64(2));
        // Nothing new: no replacement.
        virtualTime.advance(std::chrono::seconds(5));
        QCOMPARE(Defaults::fileReplacements() - before, quint64(2));
        Timing::install(nullptr);
    }

    void clockChangeStillWrites()
    {
        // A timer armed on a clock that goes away does not hold back later writes.
        TestSupport::TempSettings tmp;
        Defaults &d = Defaults::standard();
        {
            Timing virtualTime;
            virtualTime.setVirtual(true);
            Timing::install(&virtualTime);
            d.setValue(QStringLiteral("n"), qint64(1));
            QCoreApplication::processEvents();
            d.setValue(QStringLiteral("n"), qint64(2));
            Timing::install(nullptr);
        }
        d.setValue(QStringLiteral("n"), qint64(3));
        QTRY_COMPARE_WITH_TIMEOUT(storedN(tmp.settingsFile()), 3, 5000);
    }

    void fileIsAlwaysWhole()
    {
        // A reader in a loop during a burst of replacements always parses the file.
        TestSupport::TempSettings tmp;
        Timing fast;
        fast.setScale(0.005);
        Timing::install(&fast);
        Defaults &d = Defaults::standard();
        d.setValue(QStringLiteral("n"), qint64(0));
        d.flush();
        std::atomic_bool stop{false};
        std::atomic_int reads{0}, broken{0};
        std::thread reader([&] {
            while (!stop) {
                if (!readFile(tmp.settingsFile()))
                    ++broken;
                ++reads;
            }
        });
        const quint64 before = Defaults::fileReplacements();
        const QByteArray padding(4096, 'x');
        for (qint64 i = 1; Defaults::fileReplacements() - before < 40 && i < 2000000; ++i) {
            d.setValue(QStringLiteral("n"), i);
            d.setValue(QStringLiteral("pad"), padding + QByteArray::number(i));
            QCoreApplication::processEvents();
        }
        stop = true;
        reader.join();
        Timing::install(nullptr);
        QVERIFY(Defaults::fileReplacements() - before >= 40);
        QVERIFY(reads > 0);
        QCOMPARE(broken.load(), 0);
    }

    void cleanQuitWritesTheLastValues()
    {
        TestSupport::TempSettings tmp;
        QCOMPARE(runProbe(tmp.settingsFile(), 300, QStringLiteral("quit"), false), QStringLiteral("done 300"));
        QCOMPARE(storedN(tmp.settingsFile()), 300);
    }

    void sigtermMidBurstWritesTheLastValues()
    {
        TestSupport::TempSettings tmp;
        QCOMPARE(runProbe(tmp.settingsFile(), 300, QStringLiteral("wait"), true), QStringLiteral("done 300"));
        QCOMPARE(storedN(tmp.settingsFile()), 300);
    }
};

QTEST_GUILESS_MAIN(TstSettingsWrites)
#include "tst_settingswrites.moc"
