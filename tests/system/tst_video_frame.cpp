// A video attachment in the real app under the harness's X server: bob's clip
// in a conversation with ann, on a TLS server whose pin the app holds. Nothing
// is fetched until play is pressed; then one GET of the file over the pinned
// connection, and the clip's picture inside the rounded frame.
#include "RealApp.h"
#include "TestSupport.h"

#include "LocalServer.h"

#include <QFile>
#include <QTest>

using namespace RealApp;

namespace {

QList<LocalServer::LogEntry> requests(const LocalServer &s, const QByteArray &method, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.method == method && e.path == path)
            out.append(e);
    return out;
}

// The share of pixels in `area` of `image` in strong colour (the clip's colour bars;
// the empty frame is black and the bubble grey).
double colourShare(const QImage &image, const QRect &wanted)
{
    const QRect area = wanted & image.rect();
    int strong = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int hi = std::max({c.red(), c.green(), c.blue()}), lo = std::min({c.red(), c.green(), c.blue()});
            strong += hi - lo > 120 ? 1 : 0;
            ++all;
        }
    return all ? double(strong) / all : 0;
}

// The bounding box of the dark pixels (all channels under 110) in `area`, in screen coordinates.
QRect darkBox(const QImage &image, const QRect &wanted)
{
    const QRect area = wanted & image.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

class TstVideoFrame : public QObject {
    Q_OBJECT
private slots:
    void clipPlaysInsideTheFrame()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        LocalServer::Options o;
        o.tls = true;
        o.timeScale = 0;
        o.firstChatId = 10;
        LocalServer server(o);
        QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        const qint64 ann = server.addUser(QStringLiteral("ann"));
        const qint64 bob = server.addUser(QStringLiteral("bob"));
        const qint64 chat = server.createDirect(ann, bob);
        server.postMessage(chat, bob, QStringLiteral("here is the clip"));

        // bob uploads the clip as a video.
        QFile clip(QStringLiteral(VELLORAN_FIXTURES_DIR "/media/clip.mp4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QString base = server.baseUrl().toString();
        const Reply upload = http("POST", base + QStringLiteral("api/chats/%1/media?kind=video&ext=mp4&w=160&h=120").arg(chat),
                                  clip.readAll(), server.tokenFor(bob), "video/mp4");
        QCOMPARE(upload.status, 200);
        const QString media = upload.json.value("media").toObject().value("url").toString().mid(1);  // "media/<name>"
        QVERIFY(media.startsWith(QLatin1String("media/")));

        // ann's installation holds the server's pin, so every request goes over TLS.
        App app;
        clearSecrets({QStringLiteral("serverTokens"), QStringLiteral("fleetTokens"), QStringLiteral("cloudAccountToken")});
        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server.port());
        app.seed({{QStringLiteral("primaryBaseURL"), base.chopped(1)},
                  {QStringLiteral("token"), server.tokenFor(ann)},
                  {QStringLiteral("serverPins"), QVariantMap{{hostPort, server.fingerprint()}}}});
        QVERIFY(app.start());
        const QString window = waitForWindow(60000);
        QVERIFY(!window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!requests(server, "GET", QStringLiteral("api/bootstrap")).isEmpty(), 60000);
        QVERIFY(requests(server, "GET", QStringLiteral("api/bootstrap")).first().tls);

        // The conversation, the only row of the list.
        const QRect win = windowRect(window);
        QVERIFY(win.isValid());
        const QString history = QStringLiteral("api/chats/%1/messages").arg(chat);
        QVERIFY(settledShot(QStringLiteral("video-list")).size() > 0);
        clickAt(win.topLeft() + QPoint(160, 167));
        QVERIFY2(QTest::qWaitFor([&] { return !requests(server, "GET", history).isEmpty(); }, 30000),
                 "the click on the conversation's row opened nothing");

        // The 260 × 200 black frame with its play symbol; nothing fetched yet.
        QRect frame;
        QVERIFY2(QTest::qWaitFor([&] {
                     frame = findOnScreen(QStringLiteral("video-before-play"), Qt::black, 240, win);
                     return frame.width() >= 250 && frame.height() >= 190;
                 }, 30000),
                 "no video frame on the screen");
        QVERIFY(requests(server, "GET", media).isEmpty());

        // Play: the symbol left of the position bar, under the frame.
        const QImage before(TestSupport::grabScreen(QStringLiteral("video-before-play")));
        const QRect play = darkBox(before, QRect(frame.left(), frame.bottom() + 2, 30, 50));
        QVERIFY2(play.isValid(), "no play control under the frame");
        clickAt(play.center());
        QVERIFY2(QTest::qWaitFor([&] { return !requests(server, "GET", media).isEmpty(); }, 30000),
                 "pressing play fetched nothing");

        // The clip's picture inside the frame.
        QString shot;
        QVERIFY2(QTest::qWaitFor([&] {
                     shot = TestSupport::grabScreen(QStringLiteral("video-first-frame"));
                     return colourShare(QImage(shot), frame.adjusted(12, 12, -12, -12)) > 0.3;
                 }, 60000),
                 "the frame never showed the clip");

        // One GET of the file, over the pinned connection, without the session's token.
        const auto gets = requests(server, "GET", media);
        QCOMPARE(gets.size(), 1);
        QVERIFY(gets.first().tls);
        QVERIFY(gets.first().header("Authorization").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstVideoFrame)
#include "tst_video_frame.moc"
