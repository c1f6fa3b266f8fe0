// The people screen and the profile sheet in the real app under the harness's
// X server: the "joined" banner leads to the people screen, whose row opens a
// conversation; a mention in that conversation opens the user's profile sheet.
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"

#include <QJsonDocument>
#include <QJsonObject>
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

} // namespace

class TstPeopleApp : public QObject {
    Q_OBJECT
private slots:
    void bannerRowAndMention();
};

void TstPeopleApp::bannerRowAndMention()
{
    VELLORAN_REQUIRE_SYSTEM_ENV();
    LocalServer server([] {
        LocalServer::Options o;
        o.timeScale = 0;
        return o;
    }());
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    const qint64 ann = server.addUser(QStringLiteral("ann"));
    const qint64 bob = server.addUser(QStringLiteral("Bob"));
    server.setUserFields(bob, {{"address", "Annecy"}, {"lat", 45.9}, {"lon", 6.1}});
    const qint64 chat = server.createDirect(ann, bob);
    server.postMessage(chat, bob, QStringLiteral("Ask @Zoe about it"));
    App app;
    app.seed({{QStringLiteral("primaryBaseURL"), server.baseUrl().toString().chopped(1)},
              {QStringLiteral("token"), server.tokenFor(ann)},
              {QStringLiteral("design"), QStringLiteral("Light")}});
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
    QVERIFY(!shotOnceChanged(QStringLiteral("people-app-people"), banner, 5000, 10000).isEmpty());

    // The first row (Bob; the store files users in by name) opens the direct conversation.
    clickIn(window, 60, 190);
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "POST", QStringLiteral("api/chats")).isEmpty(), 10000);
    const QJsonObject body = QJsonDocument::fromJson(requests(server, "POST", QStringLiteral("api/chats"))[0].body).object();
    QCOMPARE(body.value("userId").toInteger(), bob);
    QTest::qWait(2000);
    QVERIFY(!settledShot(QStringLiteral("people-app-conversation")).isEmpty());

    // The mention "@Zoe" in bob's message (in the accent colour) opens Zoe's sheet,
    // which loads her last connection.
    const QRect area(r.x() + 330, r.y() + 80, r.width() - 340, r.height() - 170);
    const QRect mention = findOnScreen(QStringLiteral("people-app-mention"), kBlue, 2, area);
    QVERIFY(!mention.isEmpty());
    clickAt(mention.center());
    const QString client = QStringLiteral("api/users/%1/client").arg(zoe);
    QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "GET", client).isEmpty(), 10000);
    QTest::qWait(800);
    QVERIFY(!settledShot(QStringLiteral("people-app-sheet")).isEmpty());
    QVERIFY(app.stop());
}

QTEST_MAIN(TstPeopleApp)
#include "tst_people_app.moc"
