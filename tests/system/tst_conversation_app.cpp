// The conversation screen in the real app under the harness's X server, against
// the local chat server: an agent session selected in the list, its deploy chip
// docking the real web view on the server's demo site, typing into the page's
// field (entered there, no effort hotkey).
#include "ScreenGrab.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

QString run(const QString &program, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString appWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("^Velloran$")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0);
}

// A search can come back empty while other windows come and go: one empty answer
// is not taken as the last word.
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

// Clicks at a point of the window (there is no window manager: focus is set directly).
void clickAt(const QString &window, int x, int y)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                    QString::number(x), QString::number(y), QStringLiteral("click"),
                                    QStringLiteral("1")});
}

void keys(const QString &window, const QStringList &names)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")}
                                       + names);
}

struct App {
    QTemporaryDir config;
    QTemporaryDir runtime;
    QProcess process;

    // Seeds the installation's settings. The harness's keyring is shared by every app
    // it starts and a secret found there wins: the seeded keys are cleared from it first.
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
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The web view's helper processes refuse to start sandboxed as root (a CI
        // container): there, and only there, without the sandbox.
        if (::geteuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VELLORAN_APP_PATH), {});
        return process.waitForStarted();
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

int requests(const LocalServer &server, const QString &path, const QByteArray &body = {})
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path.contains(path) && e.body.contains(body);
    return n;
}

} // namespace

class TstConversationApp : public QObject {
    Q_OBJECT
private slots:
    void previewTypingAndHotkeys();
};

void TstConversationApp::previewTypingAndHotkeys()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    LocalServer server;
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.addUser(QStringLiteral("ann"));
    server.setAgentUser(server.addUser(QStringLiteral("Claude Code")));
    const qint64 bot = server.addUser(QStringLiteral("proj-bot"), true);
    const qint64 a = server.createDirect(ann, bot);
    server.postMessage(a, ann, QStringLiteral("ship it"));
    const QString site = QStringLiteral("http://127.0.0.1:%1/demo-site/").arg(server.port());
    server.agentPost(a, QStringLiteral("Deployed\n[DEPLOY] {\"kind\":\"web\",\"url\":\"%1\"}").arg(site));

    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(requests(server, QStringLiteral("api/bootstrap")) > 0, 30000);
    QTest::qWait(1500);

    // The session is the one conversation: its row is the list's first. Opening it
    // marks it read.
    const int readsBefore = requests(server, QStringLiteral("/read"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickAt(window, 150, 167);
        if (QTest::qWaitFor([&] { return requests(server, QStringLiteral("/read")) > readsBefore; }, 5000))
            break;
    }
    QTest::qWait(1500);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("conversation-session")).isEmpty());

    // The deploy chip at the header's end docks the real web view on the demo site.
    clickAt(window, 940, 67);
    QTest::qWaitFor([&] { return requests(server, QStringLiteral("demo-site/")) > 0; }, 30000);
    QTest::qWait(3000);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("conversation-preview")).isEmpty());
    QVERIFY(requests(server, QStringLiteral("demo-site/")) > 0);

    // Typing into the page's field is typing there: copied back out of the page, and
    // no effort request.
    clickAt(window, 559, 206);
    QTest::qWait(500);
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"),
                                    QStringLiteral("hello")});
    keys(window, {QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    QString copied;
    QTest::qWaitFor([&] {
        copied = run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard")}, 3000);
        return copied == QLatin1String("hello");
    }, 10000);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("conversation-preview-typed")).isEmpty());
    QCOMPARE(copied, QStringLiteral("hello"));
    QTest::qWait(500);
    QCOMPARE(requests(server, QString(), "seteffort"), 0);
}

QTEST_GUILESS_MAIN(TstConversationApp)
#include "tst_conversation_app.moc"
