// The Profile tab of the real app under the harness's X server: the accent
// chosen on it survives a restart, "Logout" signs out at once, and another
// user's profile sheet follows the design chosen there.
#include "A11yTree.h"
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

// The median lightness of the window's middle, where a sheet centred in it draws
// mostly its background.
int middleLightness(const QString &file, const QRect &window)
{
    const QImage image(file);
    const QRect middle(window.center() - QPoint(120, 80), QSize(240, 160));
    QList<int> values;
    for (int y = middle.top(); y <= middle.bottom(); y += 4)
        for (int x = middle.left(); x <= middle.right(); x += 4)
            values << image.pixelColor(x, y).lightness();
    if (values.isEmpty())
        return -1;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values.at(values.size() / 2);
}

struct Signed {
    LocalServer server{[] {
        LocalServer::Options o;
        o.timeScale = 0;
        return o;
    }()};
    qint64 ann = 0;
    qint64 bob = 0;
    qint64 direct = 0;
    App app;

    bool start(const QString &design = QStringLiteral("Light"))
    {
        if (!server.start(QStringLiteral("127.0.0.1"), 0).isEmpty())
            return false;
        ann = server.addUser(QStringLiteral("ann"));
        // One conversation, so the join-code prompt does not cover the window.
        bob = server.addUser(QStringLiteral("bob"));
        direct = server.createDirect(ann, bob);
        app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
                  {QStringLiteral("token"), server.tokenFor(ann)},
                  {QStringLiteral("design"), design}});
        return app.start();
    }
};

} // namespace

class TstProfileApp : public QObject {
    Q_OBJECT
private slots:
    void accentSurvivesARestart();
    void logoutSignsOutAtOnce();
    void anotherUsersProfileFollowsTheDesign();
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

// Grey at the start, then Classic chosen on the Profile tab: bob's profile sheet,
// opened by the mention in his message each time, is dark first and light after
// the switch (it once kept the dark background it was first shown with, under
// dark text).
void TstProfileApp::anotherUsersProfileFollowsTheDesign()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    A11y::Tree tree;
    const QString why = tree.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    Signed s;
    s.app.env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QVERIFY(s.start(QStringLiteral("Grey")));
    s.server.postMessage(s.direct, s.bob, QStringLiteral("@bob"));
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(requests(s.server, QStringLiteral("api/bootstrap")) > 0, 30000);
    QVERIFY2(tree.attach(QStringLiteral("Velloran"), 30000), "the app's window is not on the accessibility bus");
    const QRect r = windowRect(window);

    // Bob's mention in his message opens his profile, as a click on it does.
    const auto openBobsProfile = [&](const QString &shot) {
        const QImage before(settledShot(shot + QStringLiteral("-before")));
        std::optional<A11y::Node> bubble;
        QTest::qWaitFor([&] {
            for (const auto &n : tree.nodes())
                if (n.showing && n.name.contains(QLatin1String("@bob")))
                    bubble = n;
            return bubble.has_value();
        }, 10000);
        if (!bubble)
            return QString();
        const QRect b = tree.extents(bubble->ref);
        clickAt(QPoint(b.left() + 18, b.center().y()));
        return shotOnceChanged(shot, before);
    };
    clickAt(r.topLeft() + Place::firstRow);
    QVERIFY2(!openBobsProfile(QStringLiteral("profile-app-grey-sheet")).isEmpty(), "bob's profile did not open");
    const QString darkSheet = settledShot(QStringLiteral("profile-app-grey-sheet"));
    const int dark = middleLightness(darkSheet, r);
    QVERIFY2(dark < 100, qPrintable(QString::number(dark)));
    // "Done" closes it.
    std::optional<A11y::Node> done;
    for (const auto &n : tree.nodes())
        if (n.showing && n.name == QLatin1String("Done"))
            done = n;
    QVERIFY(done);
    clickAt(tree.extents(done->ref).center());
    QVERIFY(!shotOnceChanged(QStringLiteral("profile-app-grey-closed"), QImage(darkSheet)).isEmpty());

    // "Classic" on the Profile tab's theme picker, found by its name and clicked where drawn.
    QVERIFY(openProfileTab(window, QStringLiteral("profile-app-grey-tab")));
    std::optional<A11y::Node> classic;
    QVERIFY(QTest::qWaitFor([&] {
        for (const auto &n : tree.nodes())
            if (n.name == QLatin1String("Classic") && tree.extents(n.ref).height() > 0)
                classic = n;
        return classic.has_value();
    }, 10000));
    QRect at = tree.extents(classic->ref);
    for (int i = 0; i < 40 && !r.adjusted(0, 40, 0, -80).contains(at.center()); ++i) {
        xdotool({QStringLiteral("mousemove"), QString::number(r.x() + 160), QString::number(r.center().y()),
                 QStringLiteral("click"), at.center().y() > r.center().y() ? QStringLiteral("5") : QStringLiteral("4")});
        QTest::qWait(80);
        at = tree.extents(classic->ref);
    }
    QTest::qWait(800);
    at = tree.extents(classic->ref);
    const QImage grey(settledShot(QStringLiteral("profile-app-grey-theme")));
    clickAt(at.center());
    const QString switched = shotOnceChanged(QStringLiteral("profile-app-classic-tab"), grey, 20000);
    QVERIFY2(!switched.isEmpty(), "the design did not change");

    // Back to the conversation, and bob's profile again.
    clickAt(r.topLeft() + QPoint(32, r.height() - 29));
    QTest::qWait(800);
    clickAt(r.topLeft() + Place::firstRow);
    QVERIFY2(!openBobsProfile(QStringLiteral("profile-app-classic-sheet")).isEmpty(), "bob's profile did not open again");
    const QString lightSheet = settledShot(QStringLiteral("profile-app-classic-sheet"));
    const int light = middleLightness(lightSheet, r);
    QVERIFY2(light > 180, qPrintable(QString::number(light)));
    // Its text is dark on the light background: some of the middle is much darker.
    const QImage image(lightSheet);
    int darkText = 0;
    for (int y = r.top() + 60; y < r.bottom() - 60; y += 2)
        for (int x = r.center().x() - 150; x < r.center().x() + 150; x += 2)
            darkText += image.pixelColor(x, y).lightness() < 80;
    QVERIFY2(darkText > 20, qPrintable(QString::number(darkText)));
}

QTEST_GUILESS_MAIN(TstProfileApp)
#include "tst_profile_app.moc"
