// The conversation settings sheet in the real app under the harness's X server,
// against the server program's demo: the "webshop" session opened from the list,
// a click on its header's avatar docks the settings beside the timeline, which
// asks the host for the session's preferences.
#include "RealApp.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace RealApp;

namespace {

const QString kServer = QStringLiteral(LOCALSERVER_PATH);

// Known places in the window: the list's search field and first row (the left
// column is 320 wide), and the header's avatar at the detail area's top left.
const QPoint kSearchField(160, 114);
const QPoint kFirstRow(160, 167);
const QPoint kHeaderAvatar(320 + 30, 67);



} // namespace

class TstSettingsApp : public QObject {
    Q_OBJECT
private slots:
    void headerAvatarDocksTheSettings()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        QTemporaryDir data;
        ServerProcess server(kServer);
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", data.filePath("demo.json"), "--demo", "--control"}));
        const QString token = server.control("token", {{"username", "ann"}}).json.value("token").toString();
        QVERIFY(!token.isEmpty());
        const qint64 shop = chatId(server, QStringLiteral("webshop"));
        QVERIFY(shop > 0);

        App app;
        clearSecrets({QStringLiteral("serverTokens"), QStringLiteral("fleetTokens"), QStringLiteral("cloudAccountToken")});
        app.seed({{QStringLiteral("primaryBaseURL"), server.base}, {QStringLiteral("token"), token}});
        QVERIFY(app.start());
        const QString window = waitForWindow(60000);
        QVERIFY(!window.isEmpty());
        const QString list = settledShot(QStringLiteral("settings-app-list"));
        QVERIFY(!list.isEmpty());

        const QRect win = windowRect(window);
        QVERIFY(win.isValid());
        clickAt(win.topLeft() + kSearchField);
        xdotool({QStringLiteral("type"), QStringLiteral("webshop")});
        QVERIFY(!shotOnceChanged(QStringLiteral("settings-app-search"), QImage(list)).isEmpty());
        clickAt(win.topLeft() + kFirstRow);
        const QString history = QStringLiteral("/api/chats/%1/messages").arg(shop);
        QVERIFY2(QTest::qWaitFor([&] {
                     for (const QJsonObject &e : server.requests())
                         if (e.value("method").toString() == QLatin1String("GET") && e.value("target").toString().startsWith(history))
                             return true;
                     return false;
                 }, 30000),
                 "the session did not open");
        const QString opened = settledShot(QStringLiteral("settings-app-session"));
        QVERIFY(!opened.isEmpty());

        // The header's avatar docks the sheet, which syncs the session's preferences.
        const int before = controlOps(server, QStringLiteral("getprefs"), shop);
        clickAt(win.topLeft() + kHeaderAvatar);
        QVERIFY2(QTest::qWaitFor([&] { return controlOps(server, QStringLiteral("getprefs"), shop) > before; }, 30000),
                 "the settings did not open");
        QVERIFY(!shotOnceChanged(QStringLiteral("settings-app-docked"), QImage(opened)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSettingsApp)
#include "tst_settings_app.moc"
