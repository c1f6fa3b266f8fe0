// The compose bar in the real app under the harness's X server, against the local
// chat server: files and a picture picked through the app's own file dialog (a
// cancel keeps the draft; something that is no file is reported in the error
// bar), then sent with the draft as their message.
#include "RealApp.h"
#include "TestSupport.h"

#include "ImageFixtures.h"
#include "LocalServer.h"
#include "store/Store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace RealApp;

namespace {

QList<LocalServer::LogEntry> requests(const LocalServer &server, const QByteArray &method, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == method && e.path.startsWith(path))
            out << e;
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Where the compose bar's controls sit in the 1000 × 700 window: the conversation
// column is 320 wide, the bar runs along the window's foot.
constexpr int barY = 674;
constexpr int imageButtonX = 343;
constexpr int fileButtonX = 381;
constexpr int fieldX = 600;

// Types into whatever has the keyboard focus in the window.
void type(const QString &window, const QString &text)
{
    xdotool({QStringLiteral("windowfocus"), window});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

// The app's file dialog is Qt's own, in the window: Ctrl+L opens its location field,
// and a file's path typed there with Return picks it.
void pick(const QString &window, const QString &path)
{
    keys(window, {QStringLiteral("ctrl+l")});
    QTest::qWait(300);
    type(window, path);
    keys(window, {QStringLiteral("Return")});
}

} // namespace

class TstComposeApp : public QObject {
    Q_OBJECT
private slots:
    void attachingThroughTheFileDialog();
};

void TstComposeApp::attachingThroughTheFileDialog()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    LocalServer::Options o;
    o.timeScale = 0;
    o.firstChatId = 10;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 me = server.addUser(QStringLiteral("me"));
    server.setAgentUser(server.addUser(QStringLiteral("agent")));
    const qint64 bot = server.addUser(QStringLiteral("sess-bot"), true);
    const qint64 session = server.createDirect(me, bot);
    QCOMPARE(session, 10);
    server.setHostStatus({{"online", true}, {"platform", "macos"}, {"inputHelperOnline", true}});

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("notes.txt"), "0123456789"));
    QVERIFY(writeFile(dir.filePath("c.png"), ImageFixtures::encoded(ImageFixtures::marked(800, 600), "PNG")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);

    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(me)}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "GET", QStringLiteral("api/bootstrap")).isEmpty(), 30000);
    QTest::qWait(1500);
    const QRect win = windowRect(window);

    // The session is the one conversation: its row is the list's first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickIn(window, 150, 167);
        if (QTest::qWaitFor([&] { return !requests(server, "GET", QStringLiteral("api/chats/10/messages")).isEmpty(); }, 5000))
            break;
    }
    QVERIFY(!requests(server, "GET", QStringLiteral("api/chats/10/messages")).isEmpty());
    QTest::qWait(1000);
    clickIn(window, fieldX, barY);
    type(window, QStringLiteral("fyi"));
    const QImage typed(settledShot(QStringLiteral("compose-app-draft")));

    // The paperclip opens the file dialog; Escape closes it and the draft stays (it goes
    // out as the files' message below).
    clickIn(window, fileButtonX, barY);
    const QString dialog = shotOnceChanged(QStringLiteral("compose-app-file-dialog"), typed);
    QVERIFY2(!dialog.isEmpty(), "no file dialog");
    keys(window, {QStringLiteral("Escape")});
    const QString cancelled = shotOnceChanged(QStringLiteral("compose-app-dialog-cancelled"), QImage(dialog));
    QVERIFY2(!cancelled.isEmpty(), "the dialog stayed");
    QVERIFY(pixelsDiffering(QImage(cancelled), typed) < 2000);

    // A named pipe is no file: the error bar names it, nothing is staged or sent.
    server.clearLogs();
    clickIn(window, fileButtonX, barY);
    QVERIFY(!shotOnceChanged(QStringLiteral("compose-app-file-dialog-2"), QImage(cancelled)).isEmpty());
    pick(window, dir.filePath("pipe"));
    // The error bar runs across the top of the window's content, its sign in red.
    const QRect top(win.x(), win.y(), win.width(), 80);
    QVERIFY(QTest::qWaitFor([&] {
        return !findOnScreen(QStringLiteral("compose-app-not-a-file"), Store::red(), 6, top).isEmpty();
    }, 20000));
    QVERIFY(!settledShot(QStringLiteral("compose-app-not-a-file")).isEmpty());
    QVERIFY(requests(server, "POST", QStringLiteral("api/")).isEmpty());

    // notes.txt picked: its sheet; Ctrl+Return sends the file, then the draft.
    const QImage before(settledShot(QStringLiteral("compose-app-before-pick")));
    clickIn(window, fileButtonX, barY);
    const QString again = shotOnceChanged(QStringLiteral("compose-app-file-dialog-3"), before);
    QVERIFY(!again.isEmpty());
    pick(window, dir.filePath("notes.txt"));
    QVERIFY(!shotOnceChanged(QStringLiteral("compose-app-file-sheet"), QImage(again)).isEmpty());
    keys(window, {QStringLiteral("ctrl+Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "POST", QStringLiteral("api/chats/10/messages")).isEmpty(), 20000);
    const auto media = requests(server, "POST", QStringLiteral("api/chats/10/media"));
    QCOMPARE(media.size(), 1);
    QCOMPARE(media.first().target, QByteArray("/api/chats/10/media?kind=file&ext=txt&caption=notes.txt"));
    QCOMPARE(media.first().body, QByteArray("0123456789"));
    QCOMPARE(requests(server, "POST", QStringLiteral("api/chats/10/messages")).first().body,
             QByteArray("{\"text\":\"fyi\"}"));
    QVERIFY(!settledShot(QStringLiteral("compose-app-file-sent")).isEmpty());

    // The picture button's dialog: c.png's sheet takes the new draft as its caption;
    // Return in the caption sends it re-encoded.
    server.clearLogs();
    clickIn(window, fieldX, barY);
    type(window, QStringLiteral("look"));
    const QImage looked(settledShot(QStringLiteral("compose-app-draft-2")));
    clickIn(window, imageButtonX, barY);
    const QString mediaDialog = shotOnceChanged(QStringLiteral("compose-app-media-dialog"), looked);
    QVERIFY(!mediaDialog.isEmpty());
    pick(window, dir.filePath("c.png"));
    QVERIFY(!shotOnceChanged(QStringLiteral("compose-app-image-sheet"), QImage(mediaDialog)).isEmpty());
    QVERIFY(!settledShot(QStringLiteral("compose-app-image-sheet")).isEmpty());
    keys(window, {QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "POST", QStringLiteral("api/chats/10/media")).isEmpty(), 20000);
    QCOMPARE(requests(server, "POST", QStringLiteral("api/chats/10/media")).first().target,
             QByteArray("/api/chats/10/media?kind=image&ext=jpg&caption=look&w=800&h=600"));
    QVERIFY(!settledShot(QStringLiteral("compose-app-image-sent")).isEmpty());
}

QTEST_GUILESS_MAIN(TstComposeApp)
#include "tst_compose_app.moc"
