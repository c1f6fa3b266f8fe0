// The crash report end to end: the real crash_probe program dies over a
// temporary settings file and data folder, then this process reads the report.
#include "TestSupport.h"
#include "util/CrashReporter.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// How one probe process ended. The status tells a crash from an ordinary exit, and the exit code
// has a meaning only for the latter.
struct ProbeRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = 0;
    QString stderrText;
};

// One probe over the test's settings file and data folder.
ProbeRun runProbe(const TestSupport::TempSettings &tmp, int crumbs, const QString &activity, const QString &end)
{
    // Runs the probe to its end before returning, so the settings and the report can be read at
    // once. It gets the number of breadcrumbs, the activity to mark (empty for none) and the way
    // to end: "throw", "throw-int", "abort" or "quit".
    QProcess probe;
    // Starts from the full system environment, so the probe differs from this process only in its
    // data folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.dir() + QStringLiteral("/data"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(CRASH_PROBE_PATH),
                {tmp.settingsFile(), QString::number(crumbs), activity, end});
    ProbeRun run;
    // A probe that hangs is killed after 60 s; the second wait lets the process end before its
    // status is read.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        run.exitCode = -1;
    }
    run.status = probe.exitStatus();
    run.exitCode = probe.exitCode();
    run.stderrText = QString::fromLocal8Bit(probe.readAllStandardError());
    return run;
}

// Makes this process look in the same data folder as the probe.
void useDataFolderOf(const TestSupport::TempSettings &tmp)
{
    // Changes the environment of this process and so lasts until cleanup removes it.
    qputenv("XDG_DATA_HOME", (tmp.dir() + QStringLiteral("/data")).toLocal8Bit());
}

// Left without anchors, so that it fits both the start of a step line and the end of the report's
// heading.
const QString stampRe = QStringLiteral(R"(\d\d:\d\d:\d\d)");

// Both ends are included: expectedSteps(12, 25) gives the fourteen entries "s12" to "s25".
QStringList expectedSteps(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("s%1").arg(i);
    return out;
}

// Checks the stamp of each line and returns the lines without it.
QStringList withoutStamps(const QStringList &lines)
{
    // A line such as "12:34:56 s12" is cut down to "s12".
    static const QRegularExpression re(QStringLiteral("^") + stampRe + QStringLiteral(" (.*)$"));
    QStringList out;
    for (const QString &line : lines) {
        const auto m = re.match(line);
        // A line with no stamp is kept and marked, so the comparison fails and shows the offending
        // line.
        out << (m.hasMatch() ? m.captured(1) : QStringLiteral("<no stamp> ") + line);
    }
    return out;
}

} // namespace

class TstCrashReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void uncaughtExceptionIsReportedOnce();
    void reportNamesTheMarkedActivity();
    void emptyTrailGivesOneEmptyLine();
    void exceptionWithoutReason();
    void lowLevelCrashDuringActivityGivesShortReport();
    void normalQuitDuringActivityIsNoCrash();
};

void TstCrashReport::initTestCase()
{
    // Qt builds its per-application data paths from these two names, so they are set before any
    // test asks for the report's path.
    QCoreApplication::setOrganizationName(QStringLiteral("Velloran"));
    QCoreApplication::setApplicationName(QStringLiteral("Velloran"));
    // Fails here with the path, since without the probe no test below could say anything useful.
    QVERIFY2(QFile::exists(QStringLiteral(CRASH_PROBE_PATH)), CRASH_PROBE_PATH);
}

void TstCrashReport::cleanup()
{
    // Runs after each test, failed ones too, so that no test inherits the data folder of the one
    // before.
    qunsetenv("XDG_DATA_HOME");
}

void TstCrashReport::uncaughtExceptionIsReportedOnce()
{
    TestSupport::TempSettings tmp;
    const ProbeRun run = runProbe(tmp, 25, QString(), QStringLiteral("throw"));
    QCOMPARE(run.status, QProcess::CrashExit);
    // Breadcrumbs also go to stderr as they are laid; the last of the 25 must be there although
    // the process crashed.
    QVERIFY2(run.stderrText.contains(QStringLiteral("🍞 s25")), qPrintable(run.stderrText));

    useDataFolderOf(tmp);
    const QString reportFile = CrashLog::reportPath();
    // Makes sure the report lies in the temporary folder and not in the real user's data.
    QVERIFY(reportFile.startsWith(tmp.dir() + QStringLiteral("/data/")));
    QVERIFY(QFile::exists(reportFile));

    // Reading the report also consumes it, so it is taken once and everything below works on this
    // copy.
    const std::optional<QString> report = CrashLog::pendingReport();
    QVERIFY(report);
    QVERIFY(!report->endsWith(QLatin1Char('\n')));
    const QStringList lines = report->split(QLatin1Char('\n'));
    // Five heading lines, 14 steps, the "pile :" line and 1 to 22 stack frames: between 21 and 42
    // lines.
    QVERIFY2(lines.size() >= 5 + 14 + 1 + 1 && lines.size() <= 5 + 14 + 1 + 22, qPrintable(*report));
    QVERIFY2(QRegularExpression(QStringLiteral("^⚠️ Velloran s'est arrêté — ") + stampRe + QStringLiteral("$"))
                 .match(lines.at(0)).hasMatch(),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("pendant : —"));
    QCOMPARE(lines.at(2), QStringLiteral("type : uncaught C++ exception"));
    QCOMPARE(lines.at(3), QStringLiteral("raison : std::runtime_error: boom"));
    QCOMPARE(lines.at(4), QStringLiteral("dernières étapes :"));
    // The report shows the last 14 breadcrumbs, and of 25 those are s12 to s25.
    QCOMPARE(withoutStamps(lines.mid(5, 14)), expectedSteps(12, 25));
    // Index 19 follows from the 5 heading lines and the 14 steps before it.
    QCOMPARE(lines.at(19), QStringLiteral("pile :"));
    for (const QString &frame : lines.mid(20))
        QVERIFY(!frame.isEmpty());

    // Consumed: the file is gone and a second call has nothing.
    QVERIFY(!QFile::exists(reportFile));
    QVERIFY(!Defaults().contains(QStringLiteral("crashActivity")));
    QCOMPARE(CrashLog::pendingReport(), std::nullopt);
    // The trail stays behind for the next run: the last 24 breadcrumbs.
    QCOMPARE(withoutStamps(Defaults().value(QStringLiteral("crashTrail")).toStringList()), expectedSteps(2, 25));
}

void TstCrashReport::reportNamesTheMarkedActivity()
{
    TestSupport::TempSettings tmp;
    const ProbeRun run = runProbe(tmp, 3, QStringLiteral("voice"), QStringLiteral("throw"));
    QCOMPARE(run.status, QProcess::CrashExit);
    useDataFolderOf(tmp);
    // The mark set by the probe outlives the crash in the shared settings file, and it is
    // pendingReport that clears it.
    QVERIFY(Defaults().contains(QStringLiteral("crashActivity")));
    const std::optional<QString> report = CrashLog::pendingReport();
    QVERIFY(report);
    const QStringList lines = report->split(QLatin1Char('\n'));
    QCOMPARE(lines.at(1), QStringLiteral("pendant : voice"));
    // With fewer than 14 breadcrumbs all of them are shown and nothing is padded, so the stack
    // heading moves up to index 5 + 3 = 8.
    QCOMPARE(withoutStamps(lines.mid(5, 3)), expectedSteps(1, 3));
    QCOMPARE(lines.at(8), QStringLiteral("pile :"));
    // Both the file and the mark are consumed: no short report follows.
    QVERIFY(!Defaults().contains(QStringLiteral("crashActivity")));
    QCOMPARE(CrashLog::pendingReport(), std::nullopt);
}

void TstCrashReport::emptyTrailGivesOneEmptyLine()
{
    TestSupport::TempSettings tmp;
    const ProbeRun run = runProbe(tmp, 0, QString(), QStringLiteral("throw"));
    QCOMPARE(run.status, QProcess::CrashExit);
    useDataFolderOf(tmp);
    const std::optional<QString> report = CrashLog::pendingReport();
    QVERIFY(report);
    const QStringList lines = report->split(QLatin1Char('\n'));
    QCOMPARE(lines.at(4), QStringLiteral("dernières étapes :"));
    // No steps still leave one blank line, which puts the stack heading at index 6 and not 5.
    QCOMPARE(lines.at(5), QString());
    QCOMPARE(lines.at(6), QStringLiteral("pile :"));
}

void TstCrashReport::exceptionWithoutReason()
{
    TestSupport::TempSettings tmp;
    const ProbeRun run = runProbe(tmp, 1, QString(), QStringLiteral("throw-int"));
    QCOMPARE(run.status, QProcess::CrashExit);
    useDataFolderOf(tmp);
    const std::optional<QString> report = CrashLog::pendingReport();
    QVERIFY(report);
    // An int carries no message, so the reason is its type name, a colon and a space with nothing
    // after it.
    QCOMPARE(report->split(QLatin1Char('\n')).at(3), QStringLiteral("raison : int: "));
}

void TstCrashReport::lowLevelCrashDuringActivityGivesShortReport()
{
    TestSupport::TempSettings tmp;
    const ProbeRun run = runProbe(tmp, 20, QStringLiteral("voice"), QStringLiteral("abort"));
    QCOMPARE(run.status, QProcess::CrashExit);
    useDataFolderOf(tmp);
    // An abort leaves no report file, so what follows is built from the activity mark and the
    // trail alone.
    QVERIFY(!QFile::exists(CrashLog::reportPath()));
    const std::optional<QString> report = CrashLog::pendingReport();
    QVERIFY(report);
    const QStringList lines = report->split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 3), (QStringList{QStringLiteral("⚠️ Velloran s'est arrêté pendant : voice"),
                                           QStringLiteral("(aucune exception capturée — probablement un crash bas-niveau)"),
                                           QStringLiteral("dernières étapes :")}));
    // All that remains after the three heading lines must be steps, as there is no stack section
    // here. The last 14 of 20 are s7 to s20.
    QCOMPARE(withoutStamps(lines.mid(3)), expectedSteps(7, 20));
    // With no file to delete, clearing the mark is what keeps the same crash from being reported
    // twice.
    QCOMPARE(CrashLog::pendingReport(), std::nullopt);
}

void TstCrashReport::normalQuitDuringActivityIsNoCrash()
{
    TestSupport::TempSettings tmp;
    const ProbeRun run = runProbe(tmp, 2, QStringLiteral("voice"), QStringLiteral("quit"));
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    useDataFolderOf(tmp);
    // An ordinary quit takes the mark away even with the activity still going on; a mark left
    // behind would look like a low-level crash at the next start.
    QVERIFY(!Defaults().contains(QStringLiteral("crashActivity")));
    QCOMPARE(CrashLog::pendingReport(), std::nullopt);
}

// A plain QCoreApplication is enough, so this test needs no display.
QTEST_GUILESS_MAIN(TstCrashReport)
#include "tst_crashreport.moc"
