// The real app with the desktop around it: a click on one of its desktop
// notifications brings its window forward over another program's window and
// gives it the keyboard, and on a session without a keyring the app says once
// per run that the sign-in will not be remembered.
//
// The harness's session bus has no notification daemon: this test owns
// org.freedesktop.Notifications itself, records the app's Notify call and
// answers it with ActionInvoked "default" as a desktop does on a click.
#include "DBusTestKit.h"
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"

#include <QDBusConnection>
#include <QSignalSpy>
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

// Whether the app told the server it is (or is not) the active application.
bool reportedActive(const LocalServer &server, bool active)
{
    const QByteArray wanted = active ? "\"active\":true" : "\"active\":false";
    for (const auto &f : server.frameLog())
        if (f.dir == QLatin1String("in") && f.payload.contains("\"type\":\"active\"") && f.payload.contains(wanted))
            return true;
    return false;
}

// The top-level windows of the screen from the bottom of the stack to its top
// (xwininfo lists them from the top).
QStringList stackingOrder()
{
    QStringList ids;
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
    for (const QString &line : tree.split(QLatin1Char('\n'))) {
        const auto m = child.match(line);
        if (m.hasMatch())
            ids.prepend(QString::number(m.captured(1).toULongLong(nullptr, 16)));
    }
    return ids;
}

// Mean brightness (0..255) of a part of a screen grab.
double meanBrightness(const QString &file, const QRect &area)
{
    const QImage image = QImage(file).copy(area).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(line[x]);
    }
    return sum / (double(image.width()) * image.height());
}

bool noKeyringSession() { return qEnvironmentVariable("VELLORAN_NO_KEYRING") == QLatin1String("1"); }

} // namespace

class TstShellDesktopApp : public QObject {
    Q_OBJECT
private slots:
    void notificationClickBringsTheWindowForward();
    void keyringNoticeOncePerRun();
};

void TstShellDesktopApp::notificationClickBringsTheWindowForward()
{
    if (noKeyringSession())
        QSKIP("runs on the harness's own session bus");
    VELLORAN_REQUIRE_SYSTEM_ENV();
    DBusTestKit::NotificationService desktop(QDBusConnection::sessionBus(), true);
    QVERIFY2(desktop.registered(), qPrintable(desktop.error()));

    LocalServer::Options o;
    o.timeScale = 0;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.addUser(QStringLiteral("ann"));
    const qint64 bob = server.addUser(QStringLiteral("bob"));
    const qint64 chat = server.createDirect(ann, bob);
    server.postMessage(chat, bob, QStringLiteral("morning"));
    QSignalSpy sockets(&server, &LocalServer::socketOpened);

    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hasRequest(server, QStringLiteral("api/bootstrap")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!sockets.isEmpty(), 30000);
    const QRect appRect = windowRect(window);
    QVERIFY(!appRect.isEmpty());

    // Another program's window over the whole screen takes the keyboard: the app is
    // no longer the active application and says so to its server.
    QProcess cover;
    cover.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("1280x1024+0+0"),
                                             QStringLiteral("-title"), QStringLiteral("Covering window"),
                                             QStringLiteral("another program")});
    QVERIFY(cover.waitForStarted());
    QString coverWindow;
    QVERIFY(QTest::qWaitFor([&] {
        coverWindow = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                               QStringLiteral("^Covering window$")})
                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                          .value(0);
        return !coverWindow.isEmpty();
    }, 20000));
    // (No window manager gives the app the keyboard at start: the test does, as a click would.)
    xdotool({QStringLiteral("windowfocus"), window});
    QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getwindowfocus")}).trimmed(), window, 10000);
    xdotool({QStringLiteral("windowfocus"), coverWindow});
    QTRY_VERIFY_WITH_TIMEOUT(reportedActive(server, false), 20000);
    QVERIFY(stackingOrder().indexOf(coverWindow) > stackingOrder().indexOf(window));
    QVERIFY(!settledShot(QStringLiteral("app-notify-covered")).isEmpty());

    // bob writes: the app posts a desktop notification with its "default" action.
    server.postMessage(chat, bob, QStringLiteral("are you there?"));
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.notifies.isEmpty(), 20000);
    const DBusTestKit::NotifyCall call = desktop.notifies.last();
    QCOMPARE(call.summary, QStringLiteral("bob"));
    QCOMPARE(call.body, QStringLiteral("are you there?"));
    QVERIFY(call.actions.contains(QStringLiteral("default")));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("velloran"));

    // Another action key, or the click on a number the app never posted, does nothing;
    // the click ("default") on its notification raises the window above the other
    // program's. (The keyboard stays where it is here: without a window manager the X
    // server refuses a focus request stamped with the app's last event time, older than
    // the other program's focus; a desktop's window manager takes the request instead.)
    desktop.emitActionInvoked(call.returnedId, QStringLiteral("reply"));
    desktop.emitActionInvoked(call.returnedId + 100, QStringLiteral("default"));
    QTest::qWait(1000);
    QVERIFY(stackingOrder().indexOf(coverWindow) > stackingOrder().indexOf(window));
    desktop.emitActionInvoked(call.returnedId, QStringLiteral("default"));
    QTRY_VERIFY_WITH_TIMEOUT(stackingOrder().indexOf(window) > stackingOrder().indexOf(coverWindow), 20000);
    QVERIFY(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains(QStringLiteral("IsViewable")));
    QVERIFY(!settledShot(QStringLiteral("app-notify-raised")).isEmpty());

    cover.kill();
    cover.waitForFinished();
}

void TstShellDesktopApp::keyringNoticeOncePerRun()
{
    if (!noKeyringSession())
        QSKIP("runs only through nokeyring-run.sh (a session bus without any keyring)");
    VELLORAN_REQUIRE_SYSTEM_ENV();
    LocalServer::Options o;
    o.timeScale = 0;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.addUser(QStringLiteral("ann"));

    // Signed in at start: the restored session has nowhere to be kept, and the notice
    // says so over the main window (a modal alert: the window behind it dims). ann has
    // no conversation yet, so the join-code prompt is due too: it waits for the notice.
    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hasRequest(server, QStringLiteral("api/bootstrap")), 30000);
    const QRect rect = windowRect(window);
    const QString notice = settledShot(QStringLiteral("app-keyring-notice"));
    QVERIFY(!notice.isEmpty());

    // Escape answers it; the prompt follows; Escape again ("Not now") leaves the window
    // at its full brightness, and no second notice comes in this run.
    keys(window, {QStringLiteral("Escape")});
    const QString prompt = shotOnceChanged(QStringLiteral("app-keyring-then-prompt"), QImage(notice));
    QVERIFY2(!prompt.isEmpty(), "the notice stayed");
    keys(window, {QStringLiteral("Escape")});
    const QString done = shotOnceChanged(QStringLiteral("app-keyring-done"), QImage(prompt));
    QVERIFY2(!done.isEmpty(), "the prompt stayed");
    QTest::qWait(2000);
    const QString later = settledShot(QStringLiteral("app-keyring-later"));
    QVERIFY(pixelsDiffering(QImage(later), QImage(done)) < 2000);
    const double dim = meanBrightness(notice, rect), bright = meanBrightness(later, rect);
    QVERIFY2(bright > dim + 20, qPrintable(QStringLiteral("window %1 with the notice, %2 without").arg(dim).arg(bright)));

    // Quit and start again: the settings' session (left in plain text, as no keyring took
    // it) signs the new run in, and the new run says it again, once.
    QVERIFY(app.stop());
    server.clearLogs();
    QVERIFY(app.start());
    const QString again = waitForWindow(60000);
    QVERIFY(!again.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hasRequest(server, QStringLiteral("api/bootstrap")), 30000);
    const QString next = settledShot(QStringLiteral("app-keyring-next-run"));
    QVERIFY(!next.isEmpty());
    QVERIFY(meanBrightness(next, windowRect(again)) < bright - 20);
}

QTEST_GUILESS_MAIN(TstShellDesktopApp)
#include "tst_shell_desktop_app.moc"
