// The conversation screen in the real app under the harness's X server, against
// the local chat server: an agent session selected in the list, drawn the same once
// the window has let go of its cached graphics, its deploy chip docking the real web
// view on the server's demo site, typing into the page's field (entered there, no
// effort hotkey).
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "models/BuildConfig.h"
#include "util/Defaults.h"

#include <QPainter>
#include <QTest>

#include <unistd.h>

using namespace RealApp;

namespace {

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
    // The web view's helper processes refuse to start sandboxed as root (a CI
    // container): there, and only there, without the sandbox.
    if (::geteuid() == 0)
        app.env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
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
        clickIn(window, 150, 167);
        if (QTest::qWaitFor([&] { return requests(server, QStringLiteral("/read")) > readsBefore; }, 5000))
            break;
    }
    QTest::qWait(1500);
    // The message field has the keyboard: its cursor blinks, so the window keeps drawing.
    clickIn(window, 700, 676);
    const QImage opened(settledShot(QStringLiteral("conversation-session")));
    QVERIFY(!opened.isNull());

    // Once the screen has been on show a few seconds the window lets go of its cached
    // graphics (pipelines, buffers). The frames after it, their graphics made again,
    // look as before.
    QTest::qWait(4000);
    const QImage redrawn(settledShot(QStringLiteral("conversation-session-redrawn")));
    // The deploy chip at the header's end pulses: left out. Then a text cursor's blink
    // and the row's unread dot at most.
    const auto withoutChip = [](QImage image) {
        QPainter(&image).fillRect(QRect(870, 40, 130, 55), Qt::black);
        return image;
    };
    const qsizetype differing = pixelsDiffering(withoutChip(opened), withoutChip(redrawn));
    QVERIFY2(differing <= 400, qPrintable(QString::number(differing)));

    // The deploy chip at the header's end docks the real web view on the demo site.
    clickIn(window, 940, 67);
    QTest::qWaitFor([&] { return requests(server, QStringLiteral("demo-site/")) > 0; }, 30000);
    QTest::qWait(3000);
    QVERIFY(!TestSupport::grabScreen(QStringLiteral("conversation-preview")).isEmpty());
    QVERIFY(requests(server, QStringLiteral("demo-site/")) > 0);

    // Typing into the page's field is typing there: copied back out of the page, and
    // no effort request.
    clickIn(window, 559, 206);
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
