// The real app under the harness's X server: its window and menu, one instance
// per user (links handed over, a stale socket taken over), the join link from
// outside with its confirmation, and the autostart entry removed at start.
#include "ScreenGrab.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString run(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The X window id of the app's main window, or empty.
QString appWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("^Velloran$")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0);
}

// Waits up to `ms` for the app's window. A search can come back empty while other
// windows come and go, so one empty answer is not taken as the last word.
QString waitForWindow(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        const QString w = appWindow();
        if (!w.isEmpty())
            return w;
        QTest::qWait(100);
    } while (t.elapsed() < ms);
    return {};
}

struct App {
    QTemporaryDir config;
    // A runtime folder of its own, so an app another test left running is not this one's instance.
    QTemporaryDir runtime;
    QProcess process;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    // Seeds the settings of the app's installation. The harness's keyring is shared by
    // every app it starts, and a secret found there wins over one in the settings file:
    // the seeded keys are cleared from it first.
    void seed(const QMap<QString, QVariant> &values)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            QProcess::execute(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("server"),
                                                              Config::appId(), QStringLiteral("user"), it.key()});
        const QString previous = Defaults::filePath();
        Defaults::setFilePath(config.path() + QStringLiteral("/Velloran/settings.vdat"));
        {
            Defaults d;
            for (auto it = values.begin(); it != values.end(); ++it)
                d.setValue(it.key(), it.value());
            d.flush();
        }
        Defaults::closeStandard();
        Defaults::setFilePath(previous);
    }
    bool start(const QStringList &args = {})
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VELLORAN_APP_PATH), args);
        return process.waitForStarted();
    }
    // A second start of the app with `args`: its exit code and how long it took.
    std::pair<int, qint64> second(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(VELLORAN_APP_PATH), args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
            return {-1, t.elapsed()};
        }
        return {p.exitCode(), t.elapsed()};
    }
    ~App()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
};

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
    app.seed({{QStringLiteral("primaryBaseURL"), QStringLiteral("http://127.0.0.1:9")}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entry), 10000);

    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    QVERIFY2(info.contains(QStringLiteral("Width: 1000")), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("Height: 700")), qPrintable(info));
    const QString hints = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_NORMAL_HINTS")});
    QVERIFY2(hints.contains(QStringLiteral("minimum size: 720 by 460")), qPrintable(hints));
    QTest::qWait(1500);  // first frames
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("app-signed-out")).isEmpty());

    // A web link from outside opens nothing and brings no dialog; the second process leaves at once.
    const auto [code, ms] = app.second({QStringLiteral("https://example.org")});
    QCOMPARE(code, 0);
    QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));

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
    auto [code, ms] = app.second({link});
    QCOMPARE(code, 0);
    QVERIFY2(ms < 5000, qPrintable(QString::number(ms)));
    QTest::qWait(1500);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("app-join-dialog")).isEmpty());

    // Escape declines: nothing reaches Q. (There is no window manager: the keyboard focus is set
    // on the window directly.)
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    QTest::qWait(1000);
    QVERIFY(!hasRequest(q, QStringLiteral("api/login")));

    // The link again; Tab moves from Cancel to Join, and Space presses it.
    std::tie(code, ms) = app.second({link});
    QCOMPARE(code, 0);
    QTest::qWait(1500);
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
    const bool joined = QTest::qWaitFor([&] { return hasRequest(q, QStringLiteral("api/login")); }, 20000);
    if (!joined)
        for (const auto &e : b.requestLog())
            qWarning() << "B" << e.event << e.method << e.target << e.status << e.header("Authorization").left(20);
    QVERIFY(joined);
}

QTEST_GUILESS_MAIN(TstShellApp)
#include "tst_shell_app.moc"
