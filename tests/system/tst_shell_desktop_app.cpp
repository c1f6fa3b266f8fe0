// The real app with the desktop around it: a click on one of its desktop
// notifications brings its window forward over another program's window and
// gives it the keyboard (under a window manager, as on a desktop), and on a
// session without a keyring the app says once per run that the sign-in will
// not be remembered.
//
// The harness's session bus has no notification daemon: this test owns
// org.freedesktop.Notifications itself, records the app's Notify call and
// answers it with ActionInvoked "default" as a desktop does on a click.
#include "DBusTestKit.h"
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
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

// Whether the client window `upper` is stacked above `lower` (the window manager's list).
bool above(const QString &upper, const QString &lower)
{
    const QStringList order = WindowManager::stacking();
    return order.contains(upper) && order.contains(lower) && order.indexOf(upper) > order.indexOf(lower);
}

// The window the window manager names as active, in decimal as xdotool gives ids.
QString activeWindow() { return xdotool({QStringLiteral("getactivewindow")}).trimmed(); }

// What the app last told the server about being the active application, if anything.
std::optional<bool> lastReportedActive(const LocalServer &server)
{
    std::optional<bool> last;
    for (const auto &f : server.frameLog())
        if (f.dir == QLatin1String("in") && f.payload.contains("\"type\":\"active\""))
            last = f.payload.contains("\"active\":true");
    return last;
}

// Whether the app told the server over its socket that it read conversation `chat`.
bool markedRead(const LocalServer &server, qint64 chat)
{
    const QByteArray id = "\"chatId\":" + QByteArray::number(chat);
    for (const auto &f : server.frameLog())
        if (f.dir == QLatin1String("in") && f.payload.contains("\"type\":\"read\"") && f.payload.contains(id))
            return true;
    return false;
}

// The text of the last message the app posted to `path`, or empty.
QString postedText(const LocalServer &server, const QString &path)
{
    QString text;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == "POST" && e.path == path)
            text = QJsonDocument::fromJson(e.body).object().value(QStringLiteral("text")).toString();
    return text;
}

// Where the compose field sits in the app's 1000 × 700 window: right of the 320-wide
// conversation column, along the window's foot.
constexpr int fieldX = 600;
constexpr int barY = 674;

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
    void linkFromOutsideBringsTheWindowForward();
    void keyringNoticeOncePerRun();
    void windowKeepsItsPlaceAndCtrlQQuits();
};

void TstShellDesktopApp::notificationClickBringsTheWindowForward()
{
    if (noKeyringSession())
        QSKIP("runs on the harness's own session bus");
    VELLORAN_REQUIRE_SYSTEM_ENV();
    DBusTestKit::NotificationService desktop(QDBusConnection::sessionBus(), true);
    QVERIFY2(desktop.registered(), qPrintable(desktop.error()));
    // A desktop's window manager: it takes the app's activation request, which the bare
    // X server would refuse (stamped with the app's last event time, older than the
    // other program's focus).
    WindowManager wm;
    QVERIFY2(wm.start(), "openbox did not start");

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
    // The window manager gives the new window the keyboard.
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 20000);

    // The conversation with bob open (its unread message is marked read), the keyboard
    // in its compose field.
    const QString messages = QStringLiteral("api/chats/%1/messages").arg(chat);
    QTest::qWait(1500);
    for (int attempt = 0; attempt < 3 && !markedRead(server, chat); ++attempt) {
        clickIn(window, 150, 167);
        (void)QTest::qWaitFor([&] { return markedRead(server, chat); }, 5000);
    }
    QVERIFY(markedRead(server, chat));
    QTest::qWait(1000);
    clickIn(window, fieldX, barY);
    QTest::qWait(300);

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
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), coverWindow, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(lastReportedActive(server) == std::optional<bool>(false), 20000);
    QVERIFY(above(coverWindow, window));
    QVERIFY(!settledShot(QStringLiteral("app-notify-covered")).isEmpty());

    // bob writes: the app posts a desktop notification with its "default" action.
    server.postMessage(chat, bob, QStringLiteral("are you there?"));
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.notifies.isEmpty(), 20000);
    const DBusTestKit::NotifyCall call = desktop.notifies.last();
    QCOMPARE(call.summary, QStringLiteral("bob"));
    QCOMPARE(call.body, QStringLiteral("are you there?"));
    QVERIFY(call.actions.contains(QStringLiteral("default")));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("velloran"));

    // Another action key, or the click on a number the app never posted, does nothing.
    desktop.emitActionInvoked(call.returnedId, QStringLiteral("reply"));
    desktop.emitActionInvoked(call.returnedId + 100, QStringLiteral("default"));
    QTest::qWait(1000);
    QVERIFY(above(coverWindow, window));
    QCOMPARE(activeWindow(), coverWindow);

    // The click ("default") on its notification brings the window above the other
    // program's and makes it the active window with the keyboard, and the app says it
    // is active again.
    desktop.emitActionInvoked(call.returnedId, QStringLiteral("default"));
    QTRY_VERIFY_WITH_TIMEOUT(above(window, coverWindow), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getwindowfocus")}).trimmed(), window, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(lastReportedActive(server) == std::optional<bool>(true), 20000);
    QVERIFY(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains(QStringLiteral("IsViewable")));

    // Typing goes where the keyboard is, with no click first: into the compose field,
    // whose Return sends it to bob.
    server.clearLogs();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("on my way")});
    QVERIFY(!settledShot(QStringLiteral("app-notify-raised")).isEmpty());
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(postedText(server, messages) == QStringLiteral("on my way"), 20000);

    cover.kill();
    cover.waitForFinished();
}

// The browser hands a sign-in back as a link to a second start of the app, right
// after the user clicked in the browser: the window comes above the browser and
// takes the keyboard, though the user's last action was in the other program.
void TstShellDesktopApp::linkFromOutsideBringsTheWindowForward()
{
    if (noKeyringSession())
        QSKIP("runs on the harness's own session bus");
    VELLORAN_REQUIRE_SYSTEM_ENV();
    WindowManager wm;
    QVERIFY2(wm.start(), "openbox did not start");
    LocalServer::Options o;
    o.timeScale = 0;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.addUser(QStringLiteral("ann"));
    const qint64 bob = server.addUser(QStringLiteral("bob"));
    server.createDirect(ann, bob);

    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hasRequest(server, QStringLiteral("api/bootstrap")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 20000);

    // The "browser": another program's window over the whole screen, clicked by the user.
    QProcess browser;
    browser.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("1280x1024+0+0"),
                                               QStringLiteral("-title"), QStringLiteral("Browser window"),
                                               QStringLiteral("signed in, back to the app")});
    QVERIFY(browser.waitForStarted());
    QString browserWindow;
    QVERIFY(QTest::qWaitFor([&] {
        browserWindow = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^Browser window$")})
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                            .value(0);
        return !browserWindow.isEmpty();
    }, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), browserWindow, 20000);
    QTest::qWait(500);
    clickAt(QPoint(640, 300));
    QTest::qWait(500);
    QVERIFY(above(browserWindow, window));
    QVERIFY(!settledShot(QStringLiteral("app-link-behind")).isEmpty());

    // The link reaches the running app through a second start, which ends at once.
    const auto [code, took] = app.second({QStringLiteral("velloran://auth?code=late")});
    QCOMPARE(code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(above(window, browserWindow), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 20000);
    QVERIFY(!settledShot(QStringLiteral("app-link-forward")).isEmpty());

    browser.kill();
    browser.waitForFinished();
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

// Moved and resized under a window manager, the window opens there again after Ctrl+Q
// and a new start; a kept place that no screen shows any more opens on the screen.
void TstShellDesktopApp::windowKeepsItsPlaceAndCtrlQQuits()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    WindowManager wm;
    QVERIFY2(wm.start(), "openbox did not start");
    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), QStringLiteral("http://127.0.0.1:9")}});
    QVERIFY(app.start());
    QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(windowRect(window).size(), QSize(1000, 700), 20000);

    xdotool({QStringLiteral("windowsize"), window, QStringLiteral("880"), QStringLiteral("560")});
    xdotool({QStringLiteral("windowmove"), window, QStringLiteral("130"), QStringLiteral("90")});
    QTRY_COMPARE_WITH_TIMEOUT(windowRect(window).size(), QSize(880, 560), 20000);
    QTest::qWait(500);  // the window manager's last word on the place
    const QRect left = windowRect(window);
    QVERIFY(!settledShot(QStringLiteral("app-window-moved")).isEmpty());

    // Ctrl+Q ends the app the ordinary way, whatever has the keyboard inside its window.
    keys(window, {QStringLiteral("ctrl+q")});
    QVERIFY2(app.process.waitForFinished(20000), "Ctrl+Q did not quit");
    QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process.exitCode(), 0);

    QVERIFY(app.start());
    window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(windowRect(window), left, 20000);
    QVERIFY(!settledShot(QStringLiteral("app-window-kept")).isEmpty());
    QVERIFY(app.stop());

    // A place on a screen that is gone: the size stays, the window opens on this screen.
    app.seed({{QStringLiteral("windowFrame"), QVariantList{5000, 4000, 880, 560}}});
    QVERIFY(app.start());
    window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    const QRect screen(QPoint(0, 0), QImage(TestSupport::grabScreen(QStringLiteral("app-window-screen"))).size());
    QTRY_VERIFY_WITH_TIMEOUT(screen.contains(windowRect(window)) && windowRect(window).size() == QSize(880, 560), 20000);
}

QTEST_GUILESS_MAIN(TstShellDesktopApp)
#include "tst_shell_desktop_app.moc"
