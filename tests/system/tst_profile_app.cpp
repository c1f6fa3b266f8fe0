// The Profile tab of the real app under the harness's X server: the accent
// chosen on it survives a restart, and "Logout" signs out at once.
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"
#include "util/Defaults.h"

#include <QTest>

using namespace RealApp;

namespace {

const QColor kMint = QColor::fromRgbF(0.3f, 0.72f, 0.6f);

// The Profile tab is the last of the five tabs under the 320-wide column; the
// click is tried again until the screen changes.
bool openProfileTab(const QString &window, const QString &shot)
{
    const QRect r = windowRect(window);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QImage before(TestSupport::grabScreen(shot + QStringLiteral("-before")));
        xdotool({QStringLiteral("windowfocus"), window});
        xdotool({QStringLiteral("mousemove"), QString::number(r.x() + 4 * 64 + 32), QString::number(r.y() + r.height() - 29)});
        QTest::qWait(300);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        // The column's content changes as a whole.
        if (!shotOnceChanged(shot, before, 20000, 5000).isEmpty())
            return true;
    }
    return false;
}

// Scrolls the tab's column to its end.
void scrollToEnd(const QString &window)
{
    const QRect r = windowRect(window);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("160"),
             QString::number(r.height() / 2)});
    for (int i = 0; i < 40; ++i)
        xdotool({QStringLiteral("click"), QStringLiteral("5")});
    QTest::qWait(1000);
}

int requests(const LocalServer &server, const QString &path)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        n += e.event == QLatin1String("request") && e.path == path;
    return n;
}

struct Signed {
    LocalServer server{[] {
        LocalServer::Options o;
        o.timeScale = 0;
        return o;
    }()};
    qint64 ann = 0;
    App app;

    bool start()
    {
        if (!server.start(QStringLiteral("127.0.0.1"), 0).isEmpty())
            return false;
        ann = server.addUser(QStringLiteral("ann"));
        // One conversation, so the join-code prompt does not cover the window.
        server.createDirect(ann, server.addUser(QStringLiteral("bob")));
        app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
                  {QStringLiteral("token"), server.tokenFor(ann)},
                  {QStringLiteral("design"), QStringLiteral("Light")}});
        return app.start();
    }
};

} // namespace

class TstProfileApp : public QObject {
    Q_OBJECT
private slots:
    void accentSurvivesARestart();
    void logoutSignsOutAtOnce();
};

void TstProfileApp::accentSurvivesARestart()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    Signed s;
    QVERIFY(s.start());
    QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(requests(s.server, QStringLiteral("api/bootstrap")) > 0, 30000);
    QTest::qWait(1500);
    QVERIFY(openProfileTab(window, QStringLiteral("profile-app-tab")));
    scrollToEnd(window);
    // The mint swatch: the one patch of mint on the screen before it is chosen.
    QRect swatch = findOnScreen(QStringLiteral("profile-app-before-mint"), kMint, 20);
    QVERIFY(!swatch.isEmpty());
    clickAt(swatch.center());
    QTest::qWait(1500);
    QVERIFY(!settledShot(QStringLiteral("profile-app-mint")).isEmpty());
    QVERIFY(s.app.stop());
    s.app.withSettings([](Defaults &d) { QCOMPARE(d.string(QStringLiteral("accent")), QStringLiteral("Mint")); });

    // After a restart the mint swatch still carries the white checkmark.
    QVERIFY(s.app.start());
    window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTest::qWait(2000);
    QVERIFY(openProfileTab(window, QStringLiteral("profile-app-tab-restarted")));
    scrollToEnd(window);
    const QString file = settledShot(QStringLiteral("profile-app-mint-restarted"));
    QVERIFY(!file.isEmpty());
    const QImage image(file);
    // Mint is now the accent too (card symbols, the tab's tint): the swatch is the
    // mint patch that holds white pixels at its centre.
    swatch = findFill(image, kMint, 20);
    QVERIFY(!swatch.isEmpty());
    bool whiteMark = false;
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(-1, 0), QPoint(2, -2), QPoint(-2, 2), QPoint(0, 3)}) {
        const QColor c = image.pixelColor(swatch.center() + p);
        whiteMark = whiteMark || (c.red() > 200 && c.green() > 200 && c.blue() > 200);
    }
    QVERIFY(whiteMark);
}

void TstProfileApp::logoutSignsOutAtOnce()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    Signed s;
    QVERIFY(s.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(requests(s.server, QStringLiteral("api/bootstrap")) > 0, 30000);
    QTest::qWait(1500);
    QVERIFY(openProfileTab(window, QStringLiteral("profile-app-tab-logout")));
    // "Logout" is the column's last item, 18 above the tab bar.
    scrollToEnd(window);
    const QRect r = windowRect(window);
    const QImage before(settledShot(QStringLiteral("profile-app-logout-before")));
    clickIn(window, 160, r.height() - 58 - 18 - 20);
    QVERIFY(!shotOnceChanged(QStringLiteral("profile-app-signed-out"), before).isEmpty());
    QVERIFY(s.app.stop());
    s.app.withSettings([](Defaults &d) {
        for (const QString key : {"me", "extraServers", "primaryBaseURL"})
            QVERIFY2(!d.contains(key), qPrintable(key));
        QVERIFY(d.contains(QStringLiteral("design")));
    });
    QVERIFY(lookupSecret(QStringLiteral("token")).isEmpty());
}

QTEST_GUILESS_MAIN(TstProfileApp)
#include "tst_profile_app.moc"
