// The Machines and Monitor tabs of the real app under the harness's X server,
// against the server program's demo with its health listener: "docs" answers
// (green light) and "webshop" does not (red light), both on the primary's host;
// a click on "docs" shows its detail with the green header dot and the site's
// thumbnail, rendered by the app itself; Monitor lists
// both sites' checks. Once in the light design and once in the grey one.
#include "RealApp.h"
#include "TestSupport.h"

#include "util/Colors.h"

#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace RealApp;

namespace {

const QString kServer = QStringLiteral(LOCALSERVER_PATH);

const QColor kGreen = Color::green();
const QColor kRed(255, 59, 48);  // the app's red (offline lights and texts)

// Known places in the window: the left column is 320 wide; the tab bar (five
// tabs of 64) is its foot, 55 high.
QPoint tab(const QRect &win, int index)
{
    return win.topLeft() + QPoint(index * 64 + 32, win.height() - 27);
}

// The screen rows inside `area` holding a run of at least `minRun` pixels of
// `fill`, grouped into dots: the centre of each group, top to bottom.
QList<QPoint> dots(const QImage &screen, const QRect &area, const QColor &fill, int minRun)
{
    QList<QPoint> out;
    int groupTop = -1, groupX = 0, lastY = -2;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRect row = findFill(screen.copy(area.left(), y, area.width(), 1), fill, minRun, 8);
        if (row.isEmpty())
            continue;
        if (y != lastY + 1) {
            if (groupTop >= 0)
                out << QPoint(groupX, (groupTop + lastY) / 2);
            groupTop = y;
            groupX = area.left() + row.center().x();
        }
        lastY = y;
    }
    if (groupTop >= 0)
        out << QPoint(groupX, (groupTop + lastY) / 2);
    return out;
}

// Grabs the screen until `ready` holds for it (up to `ms`); the last grab's file.
template <class F> QString grabUntil(const QString &name, F ready, int ms = 30000)
{
    QString file;
    (void)QTest::qWaitFor([&] {
        file = TestSupport::grabScreen(name);
        return !file.isEmpty() && ready(QImage(file));
    }, ms);
    return file;
}

} // namespace

class TstFleetApp : public QObject {
    Q_OBJECT
private slots:
    void init() { VELLORAN_REQUIRE_SYSTEM_ENV(); }

    void machinesAndMonitor_data()
    {
        QTest::addColumn<QString>("design");
        QTest::newRow("light") << QString();
        QTest::newRow("dark") << QStringLiteral("Grey");
    }
    void machinesAndMonitor()
    {
        QFETCH(QString, design);
        const QString look = design.isEmpty() ? QStringLiteral("light") : QStringLiteral("dark");
        QTemporaryDir data;
        ServerProcess server(kServer);
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", data.filePath("demo.json"), "--demo", "--control",
                              "--health", "127.0.0.1:0"}));
        const QString token = server.control("token", {{"username", "ann"}}).json.value("token").toString();
        QVERIFY(!token.isEmpty());

        App app;
        // The thumbnail's web engine refuses to start sandboxed as root.
        if (::geteuid() == 0)
            app.env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        clearSecrets({QStringLiteral("serverTokens"), QStringLiteral("fleetTokens"), QStringLiteral("cloudAccountToken")});
        QMap<QString, QVariant> settings{{QStringLiteral("primaryBaseURL"), server.base}, {QStringLiteral("token"), token}};
        if (!design.isEmpty())
            settings.insert(QStringLiteral("design"), design);
        app.seed(settings);
        QVERIFY(app.start());
        const QString window = waitForWindow(60000);
        QVERIFY(!window.isEmpty());
        QVERIFY(!settledShot(QStringLiteral("fleet-app-start-") + look).isEmpty());
        const QRect win = windowRect(window);
        QVERIFY(win.isValid());
        // The left column above the tab bar, and the detail area.
        const QRect column(win.left(), win.top() + 90, 320, win.height() - 90 - 60);
        const QRect detail(win.left() + 321, win.top(), win.width() - 321, win.height());

        // Machines: "docs" checked online (an 11 px green dot, wider than the
        // 8 px machine light) and "webshop" offline (red), webshop first.
        clickAt(tab(win, 1));
        QList<QPoint> green, red;
        const QString machines = grabUntil(QStringLiteral("fleet-app-machines-") + look, [&](const QImage &screen) {
            green = dots(screen, column, kGreen, 9);
            red = dots(screen, column, kRed, 9);
            return !green.isEmpty() && !red.isEmpty();
        });
        QVERIFY2(!green.isEmpty() && !red.isEmpty(), qPrintable(machines));
        QVERIFY2(red.first().y() < green.first().y(), qPrintable(machines));
        qInfo("screenshot: %s", qPrintable(settledShot(QStringLiteral("fleet-app-machines-") + look)));

        // A click on the "docs" row: its detail with the green status dot.
        QVERIFY(dots(QImage(machines), detail, kGreen, 9).isEmpty());
        clickAt(QPoint(win.left() + 160, green.first().y()));
        const QString opened = grabUntil(QStringLiteral("fleet-app-detail-") + look, [&](const QImage &screen) {
            return !dots(screen, detail, kGreen, 9).isEmpty();
        });
        QVERIFY2(!dots(QImage(opened), detail, kGreen, 9).isEmpty(), qPrintable(opened));
        qInfo("screenshot: %s", qPrintable(opened));

        // No screenshot service is set: the app renders the site's thumbnail with
        // its own web engine (the landing page's green header) and shows it.
        const QColor hero(0x1f, 0x7a, 0x5c);
        const QRect shot(detail.left(), detail.top(), std::min(420, detail.width()), 340);
        const QString thumbnail = grabUntil(QStringLiteral("fleet-app-thumbnail-") + look, [&](const QImage &screen) {
            return !findFill(screen.copy(shot), hero, 200, 6).isEmpty();
        }, 60000);
        QVERIFY2(!findFill(QImage(thumbnail).copy(shot), hero, 200, 6).isEmpty(), qPrintable(thumbnail));
        qInfo("screenshot: %s", qPrintable(settledShot(QStringLiteral("fleet-app-thumbnail-") + look)));

        // Monitor: both sites' checks with their dots (docs' "Uptime" and "SSL"
        // green, webshop's "Uptime" red) in place of the Machines rows.
        const QImage before(settledShot(QStringLiteral("fleet-app-detail-") + look));
        clickAt(tab(win, 2));
        const auto monitorShown = [&](const QImage &screen) {
            return pixelsDiffering(screen.copy(column), before.copy(column)) > 2000
                   && dots(screen, column, kGreen, 7).size() >= 2 && !dots(screen, column, kRed, 7).isEmpty();
        };
        const QString monitor = grabUntil(QStringLiteral("fleet-app-monitor-") + look, monitorShown);
        QVERIFY2(monitorShown(QImage(monitor)), qPrintable(monitor));
        qInfo("screenshot: %s", qPrintable(settledShot(QStringLiteral("fleet-app-monitor-") + look)));
    }
};

QTEST_GUILESS_MAIN(TstFleetApp)
#include "tst_fleet_app.moc"
