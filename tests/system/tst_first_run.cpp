// The first run of the real app under the harness's X server: the browser
// sign-in through a stand-in "xdg-open" (the site approves, the callback comes
// back through a second start of the app), then the account's two servers
// connected, the token in the keyring and nowhere in a file.
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "core/Service.h"
#include "state/ServerState.h"
#include "util/Colors.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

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

} // namespace

class TstFirstRun : public QObject {
    Q_OBJECT
private slots:
    void browserSignInConnectsTheAccountsServers()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        // No session and no account from an app an earlier test started on the shared keyring.
        const QStringList secrets{QStringLiteral("token"), QStringLiteral("serverTokens"),
                                  QStringLiteral("fleetTokens"), QStringLiteral("cloudAccountToken")};
        clearSecrets(secrets);
        auto forget = qScopeGuard([&] { clearSecrets(secrets); });
        auto P = chatServer(1, 10001, QStringLiteral("Team P"), QStringLiteral("k1"));
        auto Q = chatServer(1000, 20001, QStringLiteral("Team Q"), QStringLiteral("k2"));
        QVERIFY(P && Q);
        QVERIFY(P->startCloud(QStringLiteral("127.0.0.1"), 0).isEmpty());
        const QString p = P->baseUrl().toString().chopped(1), q = Q->baseUrl().toString().chopped(1);
        P->setCloudAccount({"grace@example.org", "pw", "Grace",
                            {QJsonObject{{"id", "p"}, {"name", "P"}, {"url", p}, {"connectionCode", "k1"}},
                             QJsonObject{{"id", "q"}, {"name", "Q"}, {"url", q}, {"connectionCode", "k2"}}}});
        P->setCloudSwitches({.approveAs = "grace@example.org"});

        // The stand-in browser first on PATH, as "xdg-open"; no desktop to pick another handler.
        QTemporaryDir bin, logDir;
        QVERIFY(QFile::link(QStringLiteral(STAND_IN_XDG_OPEN), bin.filePath(QStringLiteral("xdg-open"))));
        const QString browserLog = logDir.filePath(QStringLiteral("browser.log"));
        App app;
        app.env = {{QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")},
                   {QStringLiteral("VELLORAN_CLOUD_BASE"), P->cloudBaseUrl().toString()},
                   {QStringLiteral("VELLORAN_STAND_IN_LOG"), browserLog},
                   {QStringLiteral("BROWSER"), {}},
                   {QStringLiteral("DEFAULT_BROWSER"), {}},
                   {QStringLiteral("XDG_CURRENT_DESKTOP"), {}},
                   {QStringLiteral("DESKTOP_SESSION"), {}}};
        QVERIFY(app.start({}, QProcess::MergedChannels));
        const QString window = waitForWindow(60000);
        QVERIFY(!window.isEmpty());
        const QRect win = windowRect(window);
        QVERIFY(win.isValid());

        // "Sign in with Velloran": the one accent-filled control that wide (the logo is 104).
        // Its fill on the screen says the first-run screen has been drawn; the same place in
        // two grabs in a row, that it stays there for the click.
        QRect button, previous;
        QVERIFY2(QTest::qWaitFor([&] {
                     previous = button;
                     button = findOnScreen(QStringLiteral("first-run-signin"), accentColor(AppAccent::Blue), 200, win);
                     return button.height() >= 20 && button == previous;
                 }, 60000),
                 qPrintable(QStringLiteral("no sign-in button on the screen (found %1,%2 %3x%4)")
                                .arg(button.x()).arg(button.y()).arg(button.width()).arg(button.height())));
        // The full width of its column, at most 340.
        QVERIFY2(qAbs(button.width() - 340) <= 2, qPrintable(QString::number(button.width())));
        // One click on its middle. (A sweep of clicks could land on "Cancel", which shows
        // under the button as soon as the sign-in starts.)
        clickAt(button.center());
        QVERIFY2(QTest::qWaitFor([&] { return !requests(P->cloudRequestLog(), QStringLiteral("app-login")).isEmpty(); },
                                 60000),
                 "the click on the sign-in button opened no page");

        // The page: challenge (64 lower-case hex) before device; the exchange's verifier hashes to it.
        QTRY_VERIFY_WITH_TIMEOUT(!requests(Q->requestLog(), QStringLiteral("api/login/guest")).isEmpty(), 60000);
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
        QTRY_COMPARE_WITH_TIMEOUT(requests(P->requestLog(), QStringLiteral("api/chats/join")).size(), 1, 30000);
        QCOMPARE(bodyOf(requests(P->requestLog(), QStringLiteral("api/chats/join")).first()),
                 QJsonObject({{"code", "k1"}}));
        QCOMPARE(bodyOf(requests(Q->requestLog(), QStringLiteral("api/login/guest")).first()),
                 QJsonObject({{"name", "Grace"}, {"code", "k2"}}));

        // The main window with both servers' conversations: Q's requests after its merge have
        // started, and the first-run screen's button is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!requests(Q->requestLog(), QStringLiteral("api/fleet/sites")).isEmpty(), 30000);
        QVERIFY(QTest::qWaitFor([&] {
            return findOnScreen(QStringLiteral("first-run-main-window"), accentColor(AppAccent::Blue), 300, win).isEmpty();
        }, 30000));
        QVERIFY(!settledShot(QStringLiteral("first-run-main-window")).isEmpty());

        // The browser played its part; the token is in the keyring and in no file or log.
        QFile log(browserLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray steps = log.readAll();
        QVERIFY2(steps.contains("callback") && steps.contains("handed over 0"), steps.constData());
        const QString token = lookupSecret(QStringLiteral("cloudAccountToken"));
        QVERIFY(!token.isEmpty());
        QVERIFY(app.stop());
        const QByteArray output = app.process.readAll();
        QVERIFY(!output.contains(token.toUtf8()));
        QVERIFY(!anyFileHolds(app.config.path(), token.toUtf8()));
        app.withSettings([](Defaults &d) {
            QCOMPARE(d.string(QStringLiteral("cloudAccountEmail")), QStringLiteral("grace@example.org"));
            QCOMPARE(d.string(QStringLiteral("cloudAccountName")), QStringLiteral("Grace"));
            QVERIFY(!d.contains(QStringLiteral("cloudAccountToken")));
            QVERIFY(d.value(QStringLiteral("extraServers")).isValid());
        });
    }
};

QTEST_GUILESS_MAIN(TstFirstRun)
#include "tst_first_run.moc"
