// The people screen and the profile sheet in the real app under the harness's
// X server: the "joined" banner leads to the people screen, whose row opens a
// conversation; a mention in that conversation opens the user's profile sheet.
// The people screen's map draws the local server's stand-in tiles. Once in the
// light design and once in the grey one.
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace RealApp;

namespace {

const QColor kBlue = QColor::fromRgbF(0.2f, 0.56f, 0.93f);

QList<LocalServer::LogEntry> requests(const LocalServer &server, const QByteArray &method, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == method && e.path == path)
            out << e;
    return out;
}

// The map's tile requests as the stand-in saw them: none twice, all of one level (so
// none made while the map was still being laid out, the whole world's 0/0/0 above all),
// and never more than two under way at once (each from its arrival to its answer).
QString tileLoadFault(const LocalServer &server)
{
    QList<LocalServer::LogEntry> tiles;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.path.startsWith(QLatin1String("tiles/")))
            tiles << e;
    if (tiles.isEmpty())
        return QStringLiteral("no tile was asked for");
    QSet<QString> seen;
    QList<QPair<qint64, int>> edges;  // (time, +1 arrival / -1 answer)
    for (const auto &e : tiles) {
        if (seen.contains(e.path))
            return QStringLiteral("%1 was asked for twice").arg(e.path);
        seen.insert(e.path);
        if (e.path.section(QLatin1Char('/'), 1, 1) != tiles.first().path.section(QLatin1Char('/'), 1, 1))
            return QStringLiteral("%1 and %2 are of two levels").arg(tiles.first().path, e.path);
        edges << qMakePair(e.atMs - e.tookMs, 1) << qMakePair(e.atMs, -1);
    }
    if (tiles.first().path.startsWith(QLatin1String("tiles/0/")))
        return QStringLiteral("the whole world's tile was asked for");
    std::sort(edges.begin(), edges.end());  // at one time, answers before arrivals
    int now = 0, most = 0;
    for (const auto &[at, step] : edges)
        most = std::max(most, now += step);
    return most > 2 ? QStringLiteral("%1 tiles were under way at once").arg(most) : QString();
}

} // namespace

class TstPeopleApp : public QObject {
    Q_OBJECT
private slots:
    void bannerRowAndMention_data();
    void bannerRowAndMention();
};

void TstPeopleApp::bannerRowAndMention_data()
{
    QTest::addColumn<QString>("design");
    QTest::newRow("light") << QStringLiteral("Light");
    QTest::newRow("dark") << QStringLiteral("Grey");
}

void TstPeopleApp::bannerRowAndMention()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    QFETCH(QString, design);
    const QString look = QString::fromLatin1(QTest::currentDataTag());
    LocalServer server([] {
        LocalServer::Options o;
        o.timeScale = 0;
        return o;
    }());
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    // Each tile takes a while, so that downloads overlap as over a real network.
    server.addFault({.method = "GET", .path = QStringLiteral("tiles/*/*/*"), .times = 0, .delayMs = 250});
    const qint64 ann = server.addUser(QStringLiteral("ann"));
    const qint64 bob = server.addUser(QStringLiteral("Bob"));
    server.setUserFields(bob, {{"address", "Annecy"}, {"lat", 45.9}, {"lon", 6.1}});
    const qint64 chat = server.createDirect(ann, bob);
    server.postMessage(chat, bob, QStringLiteral("Ask @Zoe about it"));
    App app;
    // The map's tiles come from the server's stand-in (no internet here).
    app.env.insert(QStringLiteral("VELLORAN_TILE_URL"), server.baseUrl().toString() + QStringLiteral("tiles/{z}/{x}/{y}.png"));
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)},
              {QStringLiteral("design"), design}});
    QVERIFY(app.start());
    const QString window = waitForWindow(60000);
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "GET", QStringLiteral("api/bootstrap")).isEmpty(), 30000);
    QTest::qWait(2000);
    const QRect r = windowRect(window);

    // Zoe joins: the banner comes down at the top; a click on it shows the people screen.
    const QImage before(TestSupport::grabScreen(QStringLiteral("people-app-before")));
    const qint64 zoe = server.addUser(QStringLiteral("Zoe"));
    // The banner stays 4 s: clicked as soon as it has come down (its card's middle
    // is about 80 below the window's top, under the title strip).
    QVERIFY(QTest::qWaitFor([&] {
        return pixelsDiffering(QImage(TestSupport::grabScreen(QStringLiteral("people-app-banner"))), before) >= 2000;
    }, 3000));
    QTest::qWait(400);
    const QImage banner(TestSupport::grabScreen(QStringLiteral("people-app-banner")));
    clickIn(window, r.width() / 2, 80);
    QVERIFY(!shotOnceChanged(QStringLiteral("people-app-people-") + look, banner, 5000, 10000).isEmpty());

    // The map beside the list (the right half of the 320-wide column) draws the
    // stand-in's tiles (their land colour) under Bob's marker.
    const QRect mapHalf(r.x() + 170, r.y() + 120, 140, r.height() - 250);
    const QColor land(229, 229, 218);
    QVERIFY(QTest::qWaitFor([&] {
        int tiles = 0;
        for (const auto &e : server.requestLog())
            tiles += e.event == QLatin1String("request") && e.path.startsWith(QLatin1String("tiles/"));
        return tiles >= 2;
    }, 15000));
    QString mapShot;
    QVERIFY(QTest::qWaitFor([&] {
        mapShot = TestSupport::grabScreen(QStringLiteral("people-app-map-") + look);
        return !findFill(QImage(mapShot).copy(mapHalf), land, 60, 8).isEmpty();
    }, 15000));
    QVERIFY2(!findFill(QImage(mapShot).copy(mapHalf), land, 60, 8).isEmpty(), qPrintable(mapShot));
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.path.startsWith(QLatin1String("tiles/")))
            QVERIFY(e.header("User-Agent").startsWith("Velloran/"));
    const QString load = tileLoadFault(server);
    QVERIFY2(load.isEmpty(), qPrintable(load));
    qInfo("screenshot: %s", qPrintable(settledShot(QStringLiteral("people-app-map-") + look)));

    // The first row (Bob; the store files users in by name) opens the direct conversation.
    clickIn(window, 60, 190);
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "POST", QStringLiteral("api/chats")).isEmpty(), 10000);
    const QJsonObject body = QJsonDocument::fromJson(requests(server, "POST", QStringLiteral("api/chats"))[0].body).object();
    QCOMPARE(body.value("userId").toInteger(), bob);
    QTest::qWait(2000);
    QVERIFY(!settledShot(QStringLiteral("people-app-conversation-") + look).isEmpty());

    // The mention "@Zoe" in bob's message (in the accent colour) opens Zoe's sheet,
    // which loads her last connection.
    const QRect area(r.x() + 330, r.y() + 80, r.width() - 340, r.height() - 170);
    const QRect mention = findOnScreen(QStringLiteral("people-app-mention-") + look, kBlue, 2, area);
    QVERIFY(!mention.isEmpty());
    clickAt(mention.center());
    const QString client = QStringLiteral("api/users/%1/client").arg(zoe);
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "GET", client).isEmpty(), 10000);
    QTest::qWait(800);
    QVERIFY(!settledShot(QStringLiteral("people-app-sheet-") + look).isEmpty());
    QVERIFY(app.stop());
}

QTEST_MAIN(TstPeopleApp)
#include "tst_people_app.moc"
