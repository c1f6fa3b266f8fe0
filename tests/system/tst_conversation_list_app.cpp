// The conversation list of the real app under the harness's X server, on the
// local chat server's demo account (ann), in the light and the grey design:
// the rows as the user sees them, and the connecting spinner while the
// server refuses the realtime link; one bootstrap per start and per new socket.
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QTest>
#include <QWebSocket>

using namespace RealApp;

namespace {

// Requests for path; with a token, only the realtime links opened with it.
int requests(const LocalServer &server, const QString &path, const QString &token = {})
{
    int n = 0;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.path == path
            && (token.isEmpty() || e.target.contains(token.toUtf8())))
            ++n;
    return n;
}

// The realtime links opened with token that the server accepted (answered 101).
int upgrades(const LocalServer &server, const QString &token)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.path == QLatin1String("ws") && e.status == 101
            && e.target.contains(token.toUtf8()))
            ++n;
    return n;
}

} // namespace

class TstConversationListApp : public QObject {
    Q_OBJECT
private slots:
    void demoAccount_data();
    void demoAccount();
};

void TstConversationListApp::demoAccount_data()
{
    QTest::addColumn<QString>("design");
    QTest::newRow("light") << QStringLiteral("Light");
    QTest::newRow("grey") << QStringLiteral("Grey");
}

void TstConversationListApp::demoAccount()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    QFETCH(QString, design);
    LocalServer::Options o;
    o.demo = true;
    o.timeScale = 0;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.userId(QStringLiteral("ann"));
    const qint64 bob = server.userId(QStringLiteral("bob"));
    QVERIFY(ann && bob);

    // bob is online: his own socket is open.
    QWebSocket bobSocket;
    bobSocket.open(QUrl(server.baseUrl().toString().replace(QStringLiteral("http"), QStringLiteral("ws"))
                        + QStringLiteral("ws?token=") + server.tokenFor(bob)));
    QTRY_VERIFY_WITH_TIMEOUT(bobSocket.state() == QAbstractSocket::ConnectedState, 10000);

    const QString token = server.tokenFor(ann);
    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), token},
              {QStringLiteral("design"), design}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(requests(server, QStringLiteral("api/bootstrap")) > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(upgrades(server, token) > 0, 30000);
    QTest::qWait(2500);  // pictures and first frames
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("conversation-list-demo-") + design.toLower()).isEmpty());
    // A signed-in start reads the bootstrap once: the first socket's resynchronisation.
    QCOMPARE(requests(server, QStringLiteral("api/bootstrap")), 1);

    // The server refuses the realtime link and drops the app's socket: the spinner shows
    // while the app tries again.
    server.setRefuseUpgrades(503);
    const int accepted = upgrades(server, token);
    const int triedBefore = requests(server, QStringLiteral("ws"), token);
    server.dropSockets(ann);
    QTRY_VERIFY_WITH_TIMEOUT(requests(server, QStringLiteral("ws"), token) > triedBefore, 30000);
    QTest::qWait(1000);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("conversation-list-connecting-") + design.toLower()).isEmpty());

    // Allowed again: the link comes back and the spinner goes.
    server.setRefuseUpgrades(0);
    QTRY_VERIFY_WITH_TIMEOUT(upgrades(server, token) > accepted, 60000);
    QTest::qWait(1500);
    // The new socket's resynchronisation reads it once more; the refused tries read nothing.
    QCOMPARE(requests(server, QStringLiteral("api/bootstrap")), 2);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("conversation-list-reconnected-") + design.toLower()).isEmpty());
}

QTEST_GUILESS_MAIN(TstConversationListApp)
#include "tst_conversation_list_app.moc"
