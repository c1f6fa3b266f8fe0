// A real self-update: the app installed as a bundle under a temporary HOME, on
// build 118, offered build 119 by the local server's signed feed. "Check for
// updates…" and Return on "Install and relaunch": the swap script replaces the
// bundle, keeps a backup and reopens the app, which then reports build 119.
#include "RealApp.h"
#include "ScreenGrab.h"
#include "TestSupport.h"
#include "UpdateTestKit.h"

#include "LocalServer.h"
#include "util/BuildInfo.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace RealApp;

namespace {

// Counts over the whole log since the server started, so callers compare running totals. Paths are
// matched without a leading slash, and log entries for other events add 0.
int requests(const LocalServer &server, const QString &prefix)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path.startsWith(prefix);
    return n;
}

// This user's processes whose executable is `exe` (as /proc tells it).
QList<qint64> processesRunning(const QString &exe)
{
    // The link target is the resolved path, so `exe` must contain no symlinks to match. A process
    // whose binary was moved or deleted shows another target and isn't counted, which keeps a
    // replaced build apart from the new one at the same path.
    QList<qint64> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Names such as "self" fail the number conversion. Where the link can't be read, as for
        // another user's process, the target is empty and never equals `exe`.
        if (ok && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == exe)
            out << pid;
    }
    return out;
}

// Opens the "Velloran" menu and picks "Check for updates…".
void checkForUpdates(const QString &window, const QString &shot)
{
    // The positions are fixed offsets inside the window, so a change to the menu's layout breaks
    // both callers. The pauses give the menu time to open and be drawn before the picture and the
    // click on its entry.
    xdotool({QStringLiteral("windowfocus"), window});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("30"), QStringLiteral("12")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(300);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(800);
    TestSupport::grabScreen(shot);
    clickIn(window, 60, 45);
}

} // namespace

class TstUpdateApp : public QObject {
    Q_OBJECT
private slots:
    void realUpdate();
};

void TstUpdateApp::realUpdate()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    LocalServer::Options o;
    o.tls = true;
    o.tlsTestCa = true;
    o.timeScale = 0;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.addUser(QStringLiteral("ann"));

    // Declared before the app, so it is destroyed after it and the bundle outlives the process
    // started from it.
    QTemporaryDir home;
    const QString apps = home.path() + QStringLiteral("/Applications");
    const QString dest = apps + QStringLiteral("/Velloran");
    const QString exe = dest + QStringLiteral("/bin/velloran");
    // Both bundles get the same executable; only their stated build and version differ, so the
    // build file is what tells them apart after the swap.
    QVERIFY(UpdateTest::makeBundle(apps, {.build = QStringLiteral("118"), .version = QStringLiteral("2.3"),
                                          .executable = QStringLiteral(VELLORAN_APP_PATH)}));
    const QString updates = home.path() + QStringLiteral("/updates");
    QVERIFY(UpdateTest::zipBundle(home.path() + QStringLiteral("/work"), updates + QStringLiteral("/Velloran-119.zip"),
                                  {.build = QStringLiteral("119"), .version = QStringLiteral("2.4"),
                                   .executable = QStringLiteral(VELLORAN_APP_PATH)}));
    server.setUpdatesFolder(updates);
    LocalServer::UpdateFeed feed;
    feed.build = 119;
    feed.version = QStringLiteral("2.4");
    server.setUpdateFeed(feed);
    const QString ca = home.path() + QStringLiteral("/ca.pem");
    QVERIFY(UpdateTest::writeFile(ca, server.testCaCertificate().toPem()));

    App app;
    // Starting the installed copy, not the built binary, makes it the bundle to replace and the
    // path that processesRunning looks for.
    app.program = exe;
    app.env.insert(QStringLiteral("HOME"), home.path());
    app.env.insert(QStringLiteral("VELLORAN_TEST_UPDATE_HOST"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    app.env.insert(QStringLiteral("VELLORAN_TEST_UPDATE_CA"), ca);
    // The base URL ends in a slash, which is dropped here.
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)}});
    QVERIFY(app.start());
    QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(requests(server, QStringLiteral("api/bootstrap")) > 0, 30000);
    QTest::qWait(1500);

    checkForUpdates(window, QStringLiteral("update-app-menu"));
    // Exactly one: a feed request made before the menu was used would raise the total and fail
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(requests(server, QStringLiteral("mac.json")) == 1, 20000);
    QTest::qWait(1000);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("update-app-offer")).isEmpty());
    keys(window, {QStringLiteral("Return")});

    // The script is written before the app ends; the app ends on its own.
    const QString script = app.runtime.path() + QStringLiteral("/velloran/update/velloran-self-update.sh");
    bool scriptWhileRunning = false;
    QVERIFY(UpdateTest::waitFor([&] {
        if (QFileInfo::exists(script)) {
            // Sampled in the same poll that first sees the script, because after the wait the app
            // may already have ended.
            scriptWhileRunning = app.process.state() != QProcess::NotRunning;
            return true;
        }
        return false;
    }, 30000));
    QVERIFY(scriptWhileRunning);
    QCOMPARE(requests(server, QStringLiteral("updates/")), 1);
    // The old process must be gone before the search below, or it would be taken for the
    // relaunched one, which has the same path.
    QVERIFY(app.process.waitForFinished(20000));
    QCOMPARE(app.process.exitCode(), 0);

    // Within 35 s the new build runs from the destination.
    QList<qint64> relaunched;
    // The assignment keeps the list from the poll that ended the wait, so the checks below use
    // that same result.
    QVERIFY(UpdateTest::waitFor([&] { return !(relaunched = processesRunning(exe)).isEmpty(); }, 35000));
    QCOMPARE(relaunched.size(), 1);
    const qint64 pid = relaunched.first();
    // The relaunched app is not the process held by `app`, and a failed check returns at once, so
    // this guard ends it on every early exit.
    auto end = qScopeGuard([pid] { ::kill(pid_t(pid), SIGTERM); });
    QCOMPARE(BuildInfo::readBundleValue(dest + QStringLiteral("/BUILD")), std::optional<QString>(QStringLiteral("119")));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral(".old")));
    const QStringList backups =
        QDir(apps + QStringLiteral("/Velloran Versions")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(backups.size(), 1);
    // The suffix names the build that was replaced, 118, not the one installed.
    QVERIFY2(QRegularExpression(QStringLiteral("^Velloran-\\d{8}-\\d{6}-b118$")).match(backups[0]).hasMatch(),
             qPrintable(backups[0]));

    // The reopened app is signed in and up to date.
    window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(requests(server, QStringLiteral("api/bootstrap")) > 1, 30000);
    QTest::qWait(1500);
    checkForUpdates(window, QStringLiteral("update-app-menu-again"));
    // The second feed request of the whole test, one from each build. The feed still offers 119,
    // which is now the running build, so the download total below stays at 1.
    QTRY_VERIFY_WITH_TIMEOUT(requests(server, QStringLiteral("mac.json")) == 2, 20000);
    QTest::qWait(1000);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("update-app-up-to-date")).isEmpty());
    QCOMPARE(requests(server, QStringLiteral("updates/")), 1);
    keys(window, {QStringLiteral("Return")});

    ::kill(pid_t(pid), SIGTERM);
    QVERIFY(UpdateTest::waitFor([&] { return processesRunning(exe).isEmpty(); }, 15000));
    // Dismissed only once the process is gone: signalling the number later could hit an unrelated
    // process that was given it. If the wait fails, the guard sends SIGTERM once more.
    end.dismiss();
}

QTEST_GUILESS_MAIN(TstUpdateApp)
#include "tst_update_app.moc"
