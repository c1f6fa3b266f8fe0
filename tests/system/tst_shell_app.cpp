// The real app under the harness's X server: its window and menu, one instance
// per user (links handed over, a stale socket taken over), the join link from
// outside with its confirmation, and the autostart entry and the host-file copies
// of an earlier run removed at start.
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

bool hasRequest(const LocalServer &server, const QString &path)
{
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.path == path)
            return true;
    return false;
}

} // namespace

class TstShellApp : public QObject {
    Q_OBJECT
private slots:
    void windowMenuAndAutostart();
    void joinLinkFromOutside();
};

void TstShellApp::windowMenuAndAutostart()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    App app;
    QDir().mkpath(app.config.path() + QStringLiteral("/autostart"));
    const QString entry = app.config.path() + QStringLiteral("/autostart/velloran.desktop");
    {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Velloran\nExec=velloran\n");
    }
    // A copy of a host file a killed run left in the private folder.
    QTemporaryDir cache;
    const QString privateRoot = cache.path() + QStringLiteral("/Velloran/Velloran/ccfiles");
    const QString leftover = privateRoot + QStringLiteral("/6F1C2B0E-0000-4000-8000-00000000000A/.env");
    QVERIFY(QDir().mkpath(QFileInfo(leftover).absolutePath()));
    QFile::setPermissions(privateRoot, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        QFile f(leftover);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("SECRET=1\n");
    }
    app.env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    app.seed({{QStringLiteral("primaryBaseURL"), QStringLiteral("http://127.0.0.1:9")}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entry), 10000);
    QVERIFY(!QFileInfo::exists(QFileInfo(leftover).absolutePath()));
    QVERIFY(QFileInfo(privateRoot).isDir());

    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    QVERIFY2(info.contains(QStringLiteral("Width: 1000")), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("Height: 700")), qPrintable(info));
    const QString hints = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_NORMAL_HINTS")});
    QVERIFY2(hints.contains(QStringLiteral("minimum size: 720 by 460")), qPrintable(hints));
    QVERIFY(!settledShot(QStringLiteral("app-signed-out")).isEmpty());

    // A web link from outside opens nothing and brings no dialog; the second process leaves at once.
    // (A second start that stayed would be ended after 15 s and give -1; how fast it leaves
    // depends on the machine's load, so no tighter bound is set.)
    const int code = app.second({QStringLiteral("https://example.org")}).first;
    QCOMPARE(code, 0);

    // A killed instance leaves its socket behind; the next start takes it over.
    app.process.kill();
    app.process.waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(appWindow().isEmpty(), 10000);
    QVERIFY(app.start());
    QVERIFY(!waitForWindow(60000).isEmpty());
}

void TstShellApp::joinLinkFromOutside()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    LocalServer::Options o;
    o.timeScale = 0;
    LocalServer b(o);
    QVERIFY(b.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    LocalServer q(o);
    QVERIFY(q.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = b.addUser(QStringLiteral("ann"));
    q.addUser(QStringLiteral("ann"));

    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), b.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), b.tokenFor(ann)}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hasRequest(b, QStringLiteral("api/bootstrap")), 30000);

    const QString link = QStringLiteral("velloran://join?server=http%3A%2F%2F127.0.0.1%3A%1").arg(q.baseUrl().port());
    const QImage main(settledShot(QStringLiteral("app-join-main")));
    int code = app.second({link}).first;
    QCOMPARE(code, 0);
    const QString dialog = shotOnceChanged(QStringLiteral("app-join-dialog"), main);
    QVERIFY2(!dialog.isEmpty(), "no join dialog");

    // Escape declines: the dialog goes and nothing reaches Q. (There is no window manager: the
    // keyboard focus is set on the window directly.)
    keys(window, {QStringLiteral("Escape")});
    const QString declined = shotOnceChanged(QStringLiteral("app-join-declined"), QImage(dialog));
    QVERIFY2(!declined.isEmpty(), "the dialog stayed");
    QVERIFY(!hasRequest(q, QStringLiteral("api/login")));

    // The link again; Tab moves from Cancel to Join, and Space presses it.
    code = app.second({link}).first;
    QCOMPARE(code, 0);
    QVERIFY2(!shotOnceChanged(QStringLiteral("app-join-dialog-again"), QImage(declined)).isEmpty(), "no join dialog");
    keys(window, {QStringLiteral("Tab"), QStringLiteral("space")});
    const bool joined = QTest::qWaitFor([&] { return hasRequest(q, QStringLiteral("api/login")); }, 20000);
    if (!joined)
        for (const auto &e : b.requestLog())
            qWarning() << "B" << e.event << e.method << e.target << e.status << e.header("Authorization").left(20);
    QVERIFY(joined);
}

QTEST_GUILESS_MAIN(TstShellApp)
#include "tst_shell_app.moc"
