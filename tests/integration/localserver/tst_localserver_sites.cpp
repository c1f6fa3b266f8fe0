// The local server's seeds for pictures and watched sites: media and avatars put
// in by a test and served like uploads, and the health site on a port of its own.
#include "LocalServer.h"
#include "LsClient.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

using namespace ls;

namespace {

// Gives the encoded bytes of a 4 by 3 picture in one colour, in the format named. The buffer
// writes straight into the byte array, so the tests can compare these exact bytes with what the
// server hands back.
QByteArray picture(const char *format, QRgb colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// The tests start their own servers on port 0, which lets the system choose a free port, so URLs
// have to be built from baseUrl() after start(). An empty text from start() means that the server
// is listening; otherwise it holds the error.
class TestLocalServerSites : public QObject {
    Q_OBJECT

private slots:
    void addedMediaIsServed()
    {
        LocalServer s;
        QVERIFY(s.start("127.0.0.1", 0).isEmpty());
        const QByteArray png = picture("PNG", 0xff336699);
        const QString path = s.addMedia(png, "png");
        // The server makes up the name: 32 lower-case hex digits and the extension given. The path
        // is relative, so resolved() can put it under the base URL.
        QVERIFY2(QRegularExpression("^media/[0-9a-f]{32}\\.png$").match(path).hasMatch(), qPrintable(path));

        Http h;
        const Reply got = h.call("GET", s.baseUrl().resolved(QUrl(path)));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, png);
        QCOMPARE(got.header("Content-Type"), QByteArray("image/png"));
        // Served without a token, as uploads are; other names are not there.
        QCOMPARE(h.call("GET", s.baseUrl().resolved(QUrl("media/0123456789abcdef0123456789abcdef.png"))).status, 404);
        // %2F is an encoded slash, so the name would decode to ../secret; it has to end as a plain
        // 404.
        QCOMPARE(h.call("GET", s.baseUrl().resolved(QUrl("media/..%2Fsecret"))).status, 404);

        // An extension with a slash in it, or an empty one, is refused with an empty path. The
        // bytes themselves need not be a picture: plain text with "txt" gets a path.
        QCOMPARE(s.addMedia(png, "p/ng"), QString());
        QCOMPARE(s.addMedia(png, ""), QString());
        QCOMPARE(s.addMedia("text", "txt").left(6), QString("media/"));
    }

    void avatarsAreSetAndTakenAway()
    {
        LocalServer::Options o;
        o.demo = true;
        o.timeScale = 0;
        LocalServer s(o);
        QVERIFY(s.start("127.0.0.1", 0).isEmpty());
        const qint64 bob = s.userId("bob");
        const qint64 group = s.createGroup("Avatars", bob, {s.userId("ann")});
        const QByteArray jpg = picture("JPEG", 0xffcc0000), png = picture("PNG", 0xff00cc00);
        Http h;
        const QUrl userAvatar = s.baseUrl().resolved(QUrl(QString("api/users/%1/avatar").arg(bob)));
        const QUrl chatAvatar = s.baseUrl().resolved(QUrl(QString("api/chats/%1/avatar").arg(group)));

        // The wire records announce the avatar, as after an upload.
        Ws ws;
        // The socket is open before the avatars are set, since the two announcements awaited below
        // are sent at that moment.
        QVERIFY(ws.open(s.wsUrl(s.tokenFor(s.userId("ann")))));
        s.setUserAvatar(bob, jpg);
        s.setChatAvatar(group, png);
        QVERIFY(s.user(bob).value("avatarAt").toInteger() > 0);
        QVERIFY(s.chat(group, bob).value("avatarAt").toInteger() > 0);
        QVERIFY(ws.waitFor("userUpdated"));
        QVERIFY(ws.waitFor("chatUpdated"));
        Reply got = h.call("GET", userAvatar);
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, jpg);
        QCOMPARE(got.header("Content-Type"), QByteArray("image/jpeg"));
        got = h.call("GET", chatAvatar);
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, png);

        // A newer picture gets a newer time; empty bytes take it away.
        const qint64 first = s.user(bob).value("avatarAt").toInteger();
        // The two pictures may be set within one clock tick, yet the time has to grow strictly:
        // clients could not tell the new picture from the old by an equal avatarAt.
        s.setUserAvatar(bob, png);
        QVERIFY(s.user(bob).value("avatarAt").toInteger() > first);
        QCOMPARE(h.call("GET", userAvatar).body, png);
        s.setUserAvatar(bob, {});
        s.setChatAvatar(group, {});
        // The key is gone and not set to 0, which value() alone would not show, as a missing key
        // also reads as 0.
        QVERIFY(!s.user(bob).contains("avatarAt"));
        QCOMPARE(h.call("GET", userAvatar).status, 404);
        QCOMPARE(h.call("GET", chatAvatar).status, 404);
        // Unknown ids change nothing.
        s.setUserAvatar(999, jpg);
        s.setChatAvatar(999, jpg);
    }

    void healthSiteAnswersTheRecords()
    {
        LocalServer::Options o;
        o.control = true;
        LocalServer s(o);
        QVERIFY(s.start("127.0.0.1", 0).isEmpty());
        QVERIFY(s.healthBaseUrl().isEmpty());
        // An address off the loopback is refused with an error text, and the refusal does not stop
        // the next start on 127.0.0.1.
        QVERIFY(s.startHealth("10.1.2.3", 0).contains("loopback"));
        QCOMPARE(s.startHealth("127.0.0.1", 0), QString());
        const QUrl base = s.healthBaseUrl();
        QCOMPARE(base.scheme(), QString("http"));
        QCOMPARE(base.host(), QString("127.0.0.1"));
        QVERIFY(base.port() > 0 && base.port() != s.port());
        QCOMPARE(base.path(), QString("/"));

        const QJsonObject shop{{"status", "ok"}, {"version", "1.4.2"},
                               {"checks", QJsonObject{{"db", true}, {"check", false}}}};
        s.setSiteHealth("shop", shop);
        // An empty record is not the same as no record: "down" answers 503, while the unknown
        // "nobody" answers 404.
        s.setSiteHealth("down", {});
        Http h;
        Reply got = h.call("GET", base.resolved(QUrl("health/shop")));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.json(), shop);
        QCOMPARE(h.call("GET", base.resolved(QUrl("health/down"))).status, 503);
        QCOMPARE(h.call("GET", base.resolved(QUrl("health/nobody"))).status, 404);
        QCOMPARE(h.call("GET", base.resolved(QUrl("health"))).status, 404);
        QCOMPARE(h.call("POST", base.resolved(QUrl("health/shop")), "{}").status, 405);
        // The chat server's own port serves no site.
        QCOMPARE(h.call("GET", s.baseUrl().resolved(QUrl("health/shop"))).status, 404);

        // A record changes at once; the control API shows and sets them.
        s.setSiteHealth("shop", {});
        QCOMPARE(h.call("GET", base.resolved(QUrl("health/shop"))).status, 503);
        const QJsonObject up{{"status", "ok"}};
        // The posted object names "down" alone. It is merged into the records, so "shop" keeps its
        // empty one, as the state read at the end shows.
        QCOMPARE(h.call("POST", s.baseUrl().resolved(QUrl("__control/state")),
                        json({{"siteHealth", QJsonObject{{"down", up}}}})).status, 200);
        QCOMPARE(h.call("GET", base.resolved(QUrl("health/down"))).json(), up);
        // A record that is not an object is refused with 400, and "down" keeps the value set
        // before.
        QCOMPARE(h.call("POST", s.baseUrl().resolved(QUrl("__control/state")),
                        json({{"siteHealth", QJsonObject{{"down", 1}}}})).status, 400);
        const QJsonObject state = h.call("GET", s.baseUrl().resolved(QUrl("__control/state"))).json();
        QCOMPARE(state.value("siteHealth").toObject(), (QJsonObject{{"shop", QJsonObject()}, {"down", up}}));
    }
};

QTEST_GUILESS_MAIN(TestLocalServerSites)
#include "tst_localserver_sites.moc"
