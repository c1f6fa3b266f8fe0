// The first run of the real app under the harness's X server: the browser
// sign-in through a stand-in "xdg-open" (the site approves, the callback comes
// back through a second start of the app), then the account's two servers
// connected, the token in the keyring and nowhere in a file.
#include "ScreenGrab.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "core/Service.h"
#include "models/BuildConfig.h"
#include "state/ServerState.h"
#include "util/Defaults.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

QString appWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("^Velloran$")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0);
}

QList<LocalServer::LogEntry> requests(const QList<LocalServer::LogEntry> &log, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : log)
        if (e.event == QLatin1String("request") && e.path == path)
            out.append(e);
    return out;
}

QJsonObject bodyOf(const LocalServer::LogEntry &e) { return QJsonDocument::fromJson(e.body).object(); }

std::unique_ptr<LocalServer> chatServer(qint64 firstUser, qint64 firstChat, const QString &group, const QString &code)
{
    LocalServer::Options o;
    o.timeScale = 0;
    o.firstUserId = firstUser;
    o.firstChatId = firstChat;
    o.firstMessageId = firstChat * 100;
    auto s = std::make_unique<LocalServer>(o);
    if (!s->start(QStringLiteral("127.0.0.1"), 0).isEmpty())
        return nullptr;
    const qint64 owner = s->addUser(QStringLiteral("owner") + QString::number(firstUser));
    const qint64 chat = s->createGroup(group, owner, {owner});
    s->service().state.chats[chat].invite = code;
    return s;
}

bool anyFileHolds(const QString &dir, const QByteArray &needle)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

QString keyring(const QString &verb, const QString &key)
{
    return run(QStringLiteral("secret-tool"),
               {verb, QStringLiteral("server"), Config::appId(), QStringLiteral("user"), key})
        .trimmed();
}

} // namespace

class TstFirstRun : public QObject {
    Q_OBJECT
private slots:
    void browserSignInConnectsTheAccountsServers()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        keyring(QStringLiteral("clear"), QStringLiteral("cloudAccountToken"));
        auto P = chatServer(1, 10001, QStringLiteral("Team P"), QStringLiteral("k1"));
        auto Q = chatServer(1000, 20001, QStringLiteral("Team Q"), QStringLiteral("k2"));
        QVERIFY(P && Q);
        QVERIFY(P->startCloud(QStringLiteral("127.0.0.1"), 0).isEmpty());
        const QString p = P->baseUrl().toString().chopped(1), q = Q->baseUrl().toString().chopped(1);
        P->setCloudAccount({"grace@example.org", "pw", "Grace",
                            {QJsonObject{{"id", "p"}, {"name", "P"}, {"url", p}, {"connectionCode", "k1"}},
                             QJsonObject{{"id", "q"}, {"name", "Q"}, {"url", q}, {"connectionCode", "k2"}}}});
        P->setCloudSwitches({.approveAs = "grace@example.org"});

        // The stand-in browser first on PATH, as "xdg-open".
        QTemporaryDir bin, config, runtime, logDir;
        QVERIFY(QFile::link(QStringLiteral(STAND_IN_XDG_OPEN), bin.filePath(QStringLiteral("xdg-open"))));
        const QString browserLog = logDir.filePath(QStringLiteral("browser.log"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VELLORAN_CLOUD_BASE"), P->cloudBaseUrl().toString());
        env.insert(QStringLiteral("VELLORAN_STAND_IN_LOG"), browserLog);
        // No desktop to pick another handler.
        env.remove(QStringLiteral("BROWSER"));
        env.remove(QStringLiteral("DEFAULT_BROWSER"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DESKTOP_SESSION"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VELLORAN_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        auto stop = qScopeGuard([&] {
            app.terminate();
            if (!app.waitForFinished(10000)) {
                app.kill();
                app.waitForFinished();
            }
        });

        // A search can come back empty while other windows come and go: ask until found.
        QString window;
        QVERIFY(QTest::qWaitFor([&] { return !(window = appWindow()).isEmpty(); }, 60000));
        QTest::qWait(1500);  // first frames
        QVERIFY(!TestSupport::grabScreen(QStringLiteral("first-run-signin")).isEmpty());

        // "Sign in with Velloran": the button sits in the middle column, above the centre.
        const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
        const auto m = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        QVERIFY2(m.hasMatch(), qPrintable(geometry));
        const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // The logo, title, tagline and button stack: the button ~ 55 % of the way up the block.
        bool asked = false;
        for (int y = h * 35 / 100; y < h * 60 / 100 && !asked; y += 12) {
            run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                            QString::number(w / 2), QString::number(y), QStringLiteral("click"),
                                            QStringLiteral("1")});
            QTest::qWait(300);
            asked = !requests(P->cloudRequestLog(), QStringLiteral("app-login")).isEmpty();
        }
        // The stand-in browser may still be starting when the sweep ends.
        asked = asked || QTest::qWaitFor([&] { return !requests(P->cloudRequestLog(), QStringLiteral("app-login")).isEmpty(); }, 15000);
        QVERIFY2(asked, "the sign-in button was not found");

        // The page: challenge (64 lower-case hex) before device; the exchange's verifier hashes to it.
        QTRY_VERIFY_WITH_TIMEOUT(!requests(Q->requestLog(), QStringLiteral("api/login/guest")).isEmpty(), 30000);
        const auto page = requests(P->cloudRequestLog(), QStringLiteral("app-login"));
        QCOMPARE(page.size(), 1);
        const QString query = QUrl(QStringLiteral("http://h") + QString::fromUtf8(page.first().target)).query();
        QVERIFY2(QRegularExpression(QStringLiteral("^challenge=[0-9a-f]{64}&device=.+$")).match(query).hasMatch(),
                 qPrintable(query));
        // The site answers 200 only for a verifier whose hex SHA-256 is the page's challenge.
        const auto exchange = requests(P->cloudRequestLog(), QStringLiteral("api/app/exchange"));
        QCOMPARE(exchange.size(), 1);
        QCOMPARE(exchange.first().status, 200);
        QCOMPARE(bodyOf(exchange.first()).value("verifier").toString(), QStringLiteral("***"));
        const auto servers = requests(P->cloudRequestLog(), QStringLiteral("api/my-servers"));
        QVERIFY(!servers.isEmpty());
        QCOMPARE(servers.first().header("Authorization"), QByteArray("Bearer ***"));

        // P: name login, then the join; Q: the guest sign-in, as extra server 1.
        QCOMPARE(bodyOf(requests(P->requestLog(), QStringLiteral("api/login")).first()),
                 QJsonObject({{"username", "Grace"}}));
        QTRY_COMPARE(requests(P->requestLog(), QStringLiteral("api/chats/join")).size(), 1);
        QCOMPARE(bodyOf(requests(P->requestLog(), QStringLiteral("api/chats/join")).first()),
                 QJsonObject({{"code", "k1"}}));
        QCOMPARE(bodyOf(requests(Q->requestLog(), QStringLiteral("api/login/guest")).first()),
                 QJsonObject({{"name", "Grace"}, {"code", "k2"}}));
        QTest::qWait(2500);  // the main window with both servers' conversations
        QVERIFY(!TestSupport::grabScreen(QStringLiteral("first-run-main-window")).isEmpty());

        // The browser played its part; the token is in the keyring and in no file or log.
        QFile log(browserLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray steps = log.readAll();
        QVERIFY2(steps.contains("callback") && steps.contains("handed over 0"), steps.constData());
        const QString token = keyring(QStringLiteral("lookup"), QStringLiteral("cloudAccountToken"));
        QVERIFY(!token.isEmpty());
        stop.dismiss();
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        const QByteArray output = app.readAll();
        QVERIFY(!output.contains(token.toUtf8()));
        QVERIFY(!anyFileHolds(config.path(), token.toUtf8()));
        const QString previous = Defaults::filePath();
        Defaults::setFilePath(config.path() + QStringLiteral("/Velloran/settings.vdat"));
        {
            Defaults d;
            QCOMPARE(d.string(QStringLiteral("cloudAccountEmail")), QStringLiteral("grace@example.org"));
            QCOMPARE(d.string(QStringLiteral("cloudAccountName")), QStringLiteral("Grace"));
            QVERIFY(!d.contains(QStringLiteral("cloudAccountToken")));
            QVERIFY(d.value(QStringLiteral("extraServers")).isValid());
        }
        Defaults::closeStandard();
        Defaults::setFilePath(previous);
        keyring(QStringLiteral("clear"), QStringLiteral("cloudAccountToken"));
    }
};

QTEST_GUILESS_MAIN(TstFirstRun)
#include "tst_first_run.moc"
