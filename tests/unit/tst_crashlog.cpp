// The crash trail, the reading of a pending report in its file states, the
// clipboard copy and the exception trap, in this process.
#include "TestSupport.h"
#include "util/CrashReporter.h"
#include "util/Defaults.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>
#include <thread>

namespace {

// Settings and data folder of one test.
struct Sandbox {
    // tmp is a member, so it already exists when this body asks for its folder. The variable
    // points the XDG data location into that folder, away from the user's own data.
    Sandbox()
    {
        qputenv("XDG_DATA_HOME", (tmp.dir() + QStringLiteral("/data")).toLocal8Bit());
    }
    // The body of a destructor runs before the members are destroyed, so the variable is gone
    // before tmp is.
    ~Sandbox() { qunsetenv("XDG_DATA_HOME"); }
    // Puts raw bytes where pendingReport looks, so a test can choose contents that persist would
    // not write. The file is closed when f goes out of scope, so the bytes are on disk before the
    // caller reads them. Opening creates no folders, so the folder of reportPath() must exist by
    // then.
    void writeReport(const QByteArray &bytes) const
    {
        QFile f(CrashLog::reportPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    TestSupport::TempSettings tmp;
};

// Builds trail entries with a fixed time, so the expected report text is known in advance. Both
// ends are included: numbered(7, 20) gives 14 entries.
QStringList numbered(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("12:00:00 step %1").arg(i);
    return out;
}

// Head of the report made from the activity mark when no readable file exists. It contains the
// name "voice", so it fits only rows that set that activity.
const QStringList shortHeader{QStringLiteral("⚠️ Velloran s'est arrêté pendant : voice"),
                              QStringLiteral("(aucune exception capturée — probablement un crash bas-niveau)"),
                              QStringLiteral("dernières étapes :")};

} // namespace

// Each test that touches settings or files opens its own Sandbox first. Tests that check the trail
// add at least 25 steps, more than the 24 it holds, so steps left by an earlier test cannot affect
// the result.
class TstCrashLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void trailKeepsLast24AndMirrorsThem();
    void breadcrumbsFromSeveralThreads();
    void exceptionReportLayout();
    void pendingReportStates_data();
    void pendingReportStates();
    void setActivityOffRemovesAnyName();
    void clipboardCopyReplacesContent();
    void tryBlock();
};

void TstCrashLog::initTestCase()
{
    // QStandardPaths builds application folders from these two names, so they are set before a
    // test asks for a path.
    QCoreApplication::setOrganizationName(QStringLiteral("Velloran"));
    QCoreApplication::setApplicationName(QStringLiteral("Velloran"));
}

void TstCrashLog::trailKeepsLast24AndMirrorsThem()
{
    Sandbox box;
    // One step more than the trail holds: s1 drops out and s2 becomes the first entry.
    for (int i = 1; i <= 25; ++i)
        CrashLog::breadcrumb(QStringLiteral("s%1").arg(i));
    const QStringList trail = CrashLog::trail();
    QCOMPARE(trail.size(), 24);
    // The closing anchor matters, as "s2" without it would also match s20 to s25.
    static const QRegularExpression entry(QStringLiteral(R"(^\d\d:\d\d:\d\d s2$)"));
    QVERIFY2(entry.match(trail.first()).hasMatch(), qPrintable(trail.first()));
    QVERIFY(trail.last().endsWith(QStringLiteral(" s25")));
    // A new Defaults object already sees the same list, so the steps are stored as they are added
    // and not only at exit.
    QCOMPARE(Defaults().value(QStringLiteral("crashTrail")).toStringList(), trail);
}

// Four threads add 200 steps in an unknown interleaving, and 24 remain. Only the size and the
// order within one thread can be predicted.
void TstCrashLog::breadcrumbsFromSeveralThreads()
{
    Sandbox box;
    // Keeps 200 info lines out of the test output. The empty rule string set after the joins lifts
    // this again.
    QLoggingCategory::setFilterRules(QStringLiteral("velloran.crash.info=false"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread may still be
        // running.
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                CrashLog::breadcrumb(QStringLiteral("t%1-%2").arg(t).arg(i));
        });
    }
    // The trail is final only after all joins, and destroying a thread that was not joined would
    // end the process.
    for (auto &thread : threads)
        thread.join();
    QLoggingCategory::setFilterRules(QString());
    const QStringList trail = CrashLog::trail();
    QCOMPARE(trail.size(), 24);
    // Each thread's own steps stay in order, and the stored copy is a whole trail.
    for (int t = 0; t < 4; ++t) {
        // Steps count from 0, so -1 lets the first one pass. A thread with no entry among the last
        // 24 passes too.
        int last = -1;
        for (const QString &entry : trail) {
            // Cuts off the time: "12:00:00 t2-37" gives "t2-37", and the number after the dash is
            // then 37.
            const QString tag = entry.section(QLatin1Char(' '), 1);
            if (!tag.startsWith(QStringLiteral("t%1-").arg(t)))
                continue;
            const int i = tag.section(QLatin1Char('-'), 1).toInt();
            QVERIFY(i > last);
            last = i;
        }
    }
    QCOMPARE(Defaults().value(QStringLiteral("crashTrail")).toStringList().size(), 24);
}

void TstCrashLog::exceptionReportLayout()
{
    Sandbox box;
    for (int i = 1; i <= 25; ++i)
        CrashLog::breadcrumb(QStringLiteral("s%1").arg(i));
    const QStringList trail = CrashLog::trail();

    // A long stack is cut after 22 frames.
    QStringList longStack;
    for (int i = 0; i < 30; ++i)
        longStack << QStringLiteral("frame %1").arg(i);
    CrashLog::setActivity(QStringLiteral("upload"), true);
    CrashLog::persist(QStringLiteral("kind"), QStringLiteral("Name: "), longStack);
    // Writing the report leaves the mark alone.
    QCOMPARE(Defaults().string(QStringLiteral("crashActivity")), QStringLiteral("upload"));
    // This read also uses up the file and the mark, so the second report below starts without an
    // activity.
    std::optional<QString> report = CrashLog::pendingReport();
    QVERIFY(report);
    QStringList lines = report->split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(1, 4), (QStringList{QStringLiteral("pendant : upload"), QStringLiteral("type : kind"),
                                           QStringLiteral("raison : Name: "),
                                           QStringLiteral("dernières étapes :")}));
    // The trail holds s2 to s25. Skipping 10 of the 24 leaves the last 14, s12 to s25.
    QCOMPARE(lines.mid(5, 14), trail.mid(10));
    QCOMPARE(lines.at(19), QStringLiteral("pile :"));
    // Taking all lines from 20 on also proves that nothing follows the last kept frame.
    QCOMPARE(lines.mid(20), longStack.mid(0, 22));

    // A short stack is listed whole.
    CrashLog::persist(QStringLiteral("kind"), QStringLiteral("r"), {QStringLiteral("only")});
    report = CrashLog::pendingReport();
    QVERIFY(report);
    QVERIFY(report->endsWith(QStringLiteral("\npile :\nonly")));
}

// Each row combines a report file, an activity mark and a stored trail. An invalid QVariant means
// absent, which differs from a valid but empty value.
void TstCrashLog::pendingReportStates_data()
{
    QTest::addColumn<QByteArray>("file");          // "-" for no file
    QTest::addColumn<QVariant>("activity");        // invalid for none
    QTest::addColumn<QVariant>("trail");           // invalid for none
    QTest::addColumn<QVariant>("expected");        // invalid for none
    QTest::addColumn<bool>("fileRemains");

    const QByteArray report = "⚠️ Velloran s'est arrêté — 10:00:00\npendant : voice";
    QTest::newRow("nothing") << QByteArray("-") << QVariant() << QVariant() << QVariant() << false;
    QTest::newRow("file and mark: the file wins")
        << report << QVariant(QStringLiteral("voice")) << QVariant(numbered(1, 3))
        << QVariant(QString::fromUtf8(report)) << false;
    // An empty file still counts as a report: the expected value is a valid QVariant holding an
    // empty string.
    QTest::newRow("empty file") << QByteArray("") << QVariant() << QVariant() << QVariant(QString()) << false;
    // 20 steps are stored and the report takes the last 14, so it starts at step 7.
    QTest::newRow("mark only, last 14 steps")
        << QByteArray("-") << QVariant(QStringLiteral("voice")) << QVariant(numbered(1, 20))
        << QVariant((shortHeader + numbered(7, 20)).join(QLatin1Char('\n'))) << false;
    QTest::newRow("mark only, no trail")
        << QByteArray("-") << QVariant(QStringLiteral("voice")) << QVariant()
        << QVariant(shortHeader.join(QLatin1Char('\n'))) << false;
    // One element that is not text discards the whole trail, not just that element.
    QTest::newRow("mark only, trail with a non-text element")
        << QByteArray("-") << QVariant(QStringLiteral("voice"))
        << QVariant(QVariantList{QStringLiteral("12:00:00 a"), qint64(3)})
        << QVariant(shortHeader.join(QLatin1Char('\n'))) << false;
    // QVariant would turn a single string into a one-element list, so this row demands that the
    // stored type is checked.
    QTest::newRow("mark only, trail of another type")
        << QByteArray("-") << QVariant(QStringLiteral("voice")) << QVariant(QStringLiteral("12:00:00 a"))
        << QVariant(shortHeader.join(QLatin1Char('\n'))) << false;
    // An unreadable file does not block the report from the mark, and it stays on disk instead of
    // being deleted.
    QTest::newRow("file not UTF-8 is kept, the mark reports")
        << QByteArray("\xff\xfe broken") << QVariant(QStringLiteral("voice")) << QVariant(numbered(1, 2))
        << QVariant((shortHeader + numbered(1, 2)).join(QLatin1Char('\n'))) << true;
    QTest::newRow("file not UTF-8 without mark")
        << QByteArray("\xc3\x28") << QVariant() << QVariant() << QVariant() << true;
}

void TstCrashLog::pendingReportStates()
{
    QFETCH(QByteArray, file);
    QFETCH(QVariant, activity);
    QFETCH(QVariant, trail);
    QFETCH(QVariant, expected);
    QFETCH(bool, fileRemains);
    Sandbox box;
    if (file != "-")
        box.writeReport(file);
    {
        // The inner block ends this Defaults object before pendingReport reads the settings.
        Defaults d;
        // Absent values are not written at all, because the checks below ask whether the keys
        // exist.
        if (activity.isValid())
            d.setValue(QStringLiteral("crashActivity"), activity);
        if (trail.isValid())
            d.setValue(QStringLiteral("crashTrail"), trail);
    }
    const std::optional<QString> report = CrashLog::pendingReport();
    // Compared first, so a missing or unexpected report ends the test here before the texts are
    // compared.
    QCOMPARE(report.has_value(), expected.isValid());
    if (report)
        QCOMPARE(*report, expected.toString());
    QCOMPARE(QFile::exists(CrashLog::reportPath()), fileRemains);
    // The mark is removed in every row, also when the file supplied the report.
    QVERIFY(!Defaults().contains(QStringLiteral("crashActivity")));
    // The trail is never removed.
    QCOMPARE(Defaults().contains(QStringLiteral("crashTrail")), trail.isValid());
    // Consumed: a second call gives none (a kept broken file stays silent).
    QCOMPARE(CrashLog::pendingReport(), std::nullopt);
}

// Switching off ignores the name: "upload" off clears the mark that "voice" set.
void TstCrashLog::setActivityOffRemovesAnyName()
{
    Sandbox box;
    CrashLog::setActivity(QStringLiteral("voice"), true);
    QCOMPARE(Defaults().string(QStringLiteral("crashActivity")), QStringLiteral("voice"));
    CrashLog::setActivity(QStringLiteral("upload"), false);
    QVERIFY(!Defaults().contains(QStringLiteral("crashActivity")));
}

void TstCrashLog::clipboardCopyReplacesContent()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto *old = new QMimeData;
    old->setHtml(QStringLiteral("<b>old</b>"));
    old->setText(QStringLiteral("old"));
    // The clipboard takes ownership of old, so the test must not delete it.
    clipboard->setMimeData(old);
    Clipboard::copy(QStringLiteral("⚠️ report\nline 2"));
    QCOMPARE(clipboard->text(), QStringLiteral("⚠️ report\nline 2"));
    // Replacing only the text would leave the old HTML behind, and a rich-text target could still
    // paste it.
    QVERIFY(!clipboard->mimeData()->hasHtml());
}

void TstCrashLog::tryBlock()
{
    // Filled with recognisable values, so the checks after the successful run show that success
    // writes nothing into it.
    ExceptionCatcher::Error error{QStringLiteral("untouched"), 7, QStringLiteral("untouched")};
    int ran = 0;
    QVERIFY(ExceptionCatcher::tryBlock([&] { ++ran; }, &error));
    QCOMPARE(ran, 1);
    QCOMPARE(error.description, QStringLiteral("untouched"));
    QCOMPARE(error.code, 7);

    // On a caught exception the what() text becomes the description, and domain and code are
    // overwritten as well.
    QVERIFY(!ExceptionCatcher::tryBlock([] { throw std::logic_error("tap"); }, &error));
    QCOMPARE(error.description, QStringLiteral("tap"));
    QCOMPARE(error.domain, QStringLiteral("ExceptionCatcher"));
    QCOMPARE(error.code, 0);

    // No reason: the type name.
    QVERIFY(!ExceptionCatcher::tryBlock([] { throw std::runtime_error(""); }, &error));
    // The readable type name is expected, not the mangled one that typeid gives with some
    // compilers.
    QCOMPARE(error.description, QStringLiteral("std::runtime_error"));

    // The error argument is optional; without it the caller learns only that the block failed.
    QVERIFY(!ExceptionCatcher::tryBlock([] { throw std::out_of_range("x"); }));

    // Other types are not caught.
    bool propagated = false;
    // An int does not derive from std::exception, so it passes through tryBlock and has to be
    // caught here.
    try {
        ExceptionCatcher::tryBlock([] { throw 5; }, &error);
    } catch (int) {
        propagated = true;
    }
    QVERIFY(propagated);
}

// The clipboard test needs a QGuiApplication, so the guiless main would not do.
QTEST_MAIN(TstCrashLog)
#include "tst_crashlog.moc"
