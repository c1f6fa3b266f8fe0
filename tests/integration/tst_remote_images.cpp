// The picture cache against the local chat server on loopback: loads, the "img"
// errors, the size limits, aborts, key pins and the cache budget.
#include "TestSupport.h"

#include "LocalServer.h"
#include "api/NetSession.h"
#include "api/Pins.h"
#include "api/RemoteImageStore.h"
#include "util/Timing.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Runs the store's coroutine to its end and hands back the result, so a test can call it like a
// plain function. The nested event loop keeps timers, sockets and the in-process server running
// meanwhile. abortWith goes straight to the store, which ends the load when that object is
// destroyed.
ImageLoadResult load(const QUrl &url, QObject *abortWith = nullptr)
{
    ImageLoadResult out;
    bool done = false;
    QEventLoop loop;
    // The closure needs a name: the coroutine reaches its by-reference captures through it, so a
    // temporary lambda would be gone by the first resume.
    auto body = [&]() -> QCoro::Task<> {
        out = co_await RemoteImageStore::shared().load(url, abortWith);
        done = true;
        loop.quit();
    };
    // The task starts running here. If the load finishes without suspending, as a cache hit may,
    // done is already true and quit() came before exec(); entering the loop then would sit out the
    // full 30 s.
    auto runner = body();
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    // Returning is no option here, because the suspended coroutine still refers to this stack
    // frame.
    if (!done)
        qFatal("load did not finish");
    return out;
}

QByteArray png(int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts by substring, so a leading slash or a query in the logged path does not matter.
int mediaRequests(const LocalServer &server, const QString &path)
{
    int n = 0;
    for (const auto &e : server.requestLog())
        if (e.event == u"request"_s && e.path.contains(path))
            ++n;
    return n;
}

LocalServer::Fault answer(const QString &path, int status, QByteArray body, QByteArray type)
{
    LocalServer::Fault f;
    f.method = "GET";
    f.path = path;
    f.status = status;
    f.body = std::move(body);
    f.headers = {{"Content-Type", type}};
    return f;
}

} // namespace

// Qt Test runs each test slot between init() and cleanup(), and errors() once per row of
// errors_data().
class TstRemoteImages : public QObject {
    Q_OBJECT
private slots:
    // The store and the pin registry are shared by the whole process, so what one test leaves
    // behind has to be reset here. That includes the budget, which leastRecentlyUsedGoFirst()
    // shrinks.
    void init()
    {
        // The temporary settings have to be in place before the registry reloads.
        m_settings = std::make_unique<TestSupport::TempSettings>();
        PinRegistry::reloadForTesting();
        RemoteImageStore::shared().clear();
        RemoteImageStore::shared().setBudget(RemoteImageStore::kDefaultBudget);
        m_timing = std::make_unique<Timing>();
        m_timing->setScale(0.02);  // the 20 s idle time-out becomes 400 ms
        Timing::install(m_timing.get());
    }
    void cleanup()
    {
        // Timing holds only a raw pointer to the object, so it is uninstalled before m_timing
        // frees it.
        Timing::install(nullptr);
        m_timing.reset();
        NetSession::dropCachedConnections();
        m_settings.reset();
    }

    void loadsOnceThenFromTheCache()
    {
        LocalServer server;
        QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
        const QString path = server.addMedia(png(1000, 500), u"png"_s);
        const QUrl url = server.baseUrl().resolved(QUrl(path));
        QVERIFY(!RemoteImageStore::shared().cached(url));
        const ImageLoadResult first = load(url);
        QVERIFY2(first.ok(), qPrintable(first.description));
        QCOMPARE(first.image.size(), QSize(1000, 500));
        QVERIFY(RemoteImageStore::shared().cached(url));
        const ImageLoadResult second = load(url);
        QVERIFY(second.ok());
        // Two loads but one request: the second picture came from the cache.
        QCOMPARE(mediaRequests(server, path), 1);
        // No token travels with a picture.
        for (const auto &e : server.requestLog())
            if (e.event == u"request"_s)
                QVERIFY(e.header("Authorization").isEmpty());
        // Another query is another entry.
        QUrl other = url;
        other.setQuery(u"v=2"_s);
        QVERIFY(!RemoteImageStore::shared().cached(other));
    }

    // The code column is the HTTP status when the server did not answer 200, and -1 when a 200
    // body could not be decoded. The description then gives the body size in bytes.
    void errors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::newRow("404") << 404 << QByteArray("{\"error\":\"gone\"}") << QByteArray("application/json") << 404
                             << u"HTTP 404"_s;
        QTest::newRow("HTML page") << 200 << QByteArray(1234, 'h') << QByteArray("text/html") << -1
                                   << u"decode failed (1234 B)"_s;
        QTest::newRow("empty body") << 200 << QByteArray() << QByteArray("image/png") << -1
                                    << u"decode failed (0 B)"_s;
        const QByteArray whole = png(40, 40);
        QTest::newRow("truncated picture") << 200 << whole.left(whole.size() / 2) << QByteArray("image/png") << -1
                                           << u"decode failed (%1 B)"_s.arg(whole.size() / 2);
        // The explicit length 24 is needed because the literal begins with a NUL, where a plain C
        // string would end. It is split after \x18 since the following f would be read as another
        // hex digit. 24 + 200 filler bytes make the 224 expected below.
        QByteArray heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
        heic.append(QByteArray(200, '\x01'));
        QTest::newRow("format without a reader") << 200 << heic << QByteArray("image/heic") << -1
                                                 << u"decode failed (224 B)"_s;
        QTest::newRow("redirect without target") << 302 << QByteArray() << QByteArray("text/plain") << 302
                                                 << u"HTTP 302"_s;
    }
    void errors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, code);
        QFETCH(QString, description);
        LocalServer server;
        QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
        server.addFault(answer(u"media/x.png"_s, status, body, type));
        const QUrl url = server.baseUrl().resolved(QUrl(u"media/x.png"_s));
        const ImageLoadResult r = load(url);
        QVERIFY(!r.ok());
        QCOMPARE(r.domain, u"img"_s);
        QCOMPARE(r.code, code);
        QCOMPARE(r.description, description);
        // A failed load must leave no entry behind.
        QVERIFY(!RemoteImageStore::shared().cached(url));
    }

    void otherSchemesFailAtOnce()
    {
        for (const QString &u : {u"file:///etc/passwd"_s, u"data:image/png;base64,AAAA"_s, u"ftp://127.0.0.1/a.png"_s}) {
            const ImageLoadResult r = load(QUrl(u));
            QCOMPARE(r.domain, u"img"_s);
            QCOMPARE(r.description, u"HTTP 0"_s);
        }
    }

    void oversizedBodyIsAborted()
    {
        LocalServer server;
        QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
        server.addFault(answer(u"media/big.png"_s, 200, QByteArray(70 * 1024 * 1024, 'b'), "image/png"));
        const ImageLoadResult r = load(server.baseUrl().resolved(QUrl(u"media/big.png"_s)));
        QCOMPARE(r.domain, u"img"_s);
        QCOMPARE(r.code, -1);
        QVERIFY2(QRegularExpression(u"^decode failed \\(\\d+ B\\)$"_s).match(r.description).hasMatch(),
                 qPrintable(r.description));
        // What had arrived, not the whole body.
        const qint64 n = r.description.mid(15).section(u' ', 0, 0).toLongLong();
        // "decode failed (" is 15 characters long, so mid(15) starts at the digits and section()
        // cuts at the next space: "decode failed (5000 B)" gives 5000. The pattern check above
        // rules out a silent 0 from text without a number.
        QVERIFY(n < 70LL * 1024 * 1024);
    }

    void heldReplyIsAbortedWithItsOwner()
    {
        LocalServer server;
        QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
        LocalServer::Fault hang;
        hang.method = "GET";
        hang.path = u"media/held.png"_s;
        hang.hang = true;
        server.addFault(hang);
        auto *owner = new QObject;
        // Fires inside the event loop of load(), while the reply is still held. The owner deletes
        // itself this way, so nothing else frees it.
        QTimer::singleShot(50, owner, [owner] { owner->deleteLater(); });
        // The limit of 380 ms below stays under the scaled idle time-out of 400 ms, so a time-out
        // cannot pass for an abort.
        QElapsedTimer clock;
        clock.start();
        const ImageLoadResult r = load(server.baseUrl().resolved(QUrl(u"media/held.png"_s)), owner);
        QVERIFY(!r.ok());
        // An empty domain tells an abort from the "img" errors.
        QVERIFY(r.domain.isEmpty());
        // Ended by the owner, well before the idle time-out.
        QVERIFY(clock.elapsed() < 380);
    }

    void pinnedKeyMismatchSendsNothing()
    {
        LocalServer::Options o;
        o.tls = true;
        LocalServer server(o);
        QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
        const QString path = server.addMedia(png(20, 10), u"png"_s);
        const QString key = u"127.0.0.1:%1"_s.arg(server.port());
        const QUrl url(u"https://127.0.0.1:%1/%2"_s.arg(server.port()).arg(path));
        // Pins are kept per host and port. The first load shows that the matching key is accepted.
        PinRegistry::shared().setPin(server.fingerprint(), key);
        const ImageLoadResult good = load(url);
        QVERIFY2(good.ok(), qPrintable(good.description));

        // The server changes its key while the pin stays on the old one. An open connection would
        // skip the new handshake, and a cached picture would skip the network, so both are
        // dropped. Clearing the log leaves only the second load to be counted.
        QVERIFY(server.setTlsKey(u"p256-b"_s).isEmpty());
        NetSession::dropCachedConnections();
        RemoteImageStore::shared().clear();
        server.clearLogs();
        Pins::setMismatchHook([](const QString &) {});
        const ImageLoadResult bad = load(url);
        Pins::setMismatchHook({});
        QVERIFY(!bad.ok());
        QVERIFY(bad.domain.isEmpty());
        QVERIFY(!bad.description.isEmpty());
        // The handshake was refused before any request went out.
        QCOMPARE(mediaRequests(server, path), 0);
    }

    void leastRecentlyUsedGoFirst()
    {
        LocalServer server;
        QVERIFY(server.start(u"127.0.0.1"_s, 0).isEmpty());
        QList<QUrl> urls;
        for (int i = 0; i < 4; ++i)
            urls.append(server.baseUrl().resolved(QUrl(server.addMedia(png(100, 100, QColor(i * 40, 0, 0)), u"png"_s))));
        // Each picture costs 40000 bytes: room for three.
        RemoteImageStore::shared().setBudget(3 * 40'000);
        // Three pictures fill the budget exactly: 3 * 40000 = 120000.
        for (int i = 0; i < 3; ++i)
            QVERIFY(load(urls[i]).ok());
        QVERIFY(RemoteImageStore::shared().cached(urls[0]));  // now the most recent
        // A fourth would bring the cost to 160000, so one has to go. The cached() call above moved
        // urls[0] to the front, which leaves urls[1] as the oldest.
        QVERIFY(load(urls[3]).ok());
        QVERIFY(RemoteImageStore::shared().cached(urls[0]));
        QVERIFY(!RemoteImageStore::shared().cached(urls[1]));
        QVERIFY(RemoteImageStore::shared().cached(urls[2]));
        QVERIFY(RemoteImageStore::shared().cached(urls[3]));
        QCOMPARE(RemoteImageStore::shared().count(), 3);
        QVERIFY(RemoteImageStore::shared().cost() <= 3 * 40'000);
    }

private:
    std::unique_ptr<TestSupport::TempSettings> m_settings;
    std::unique_ptr<Timing> m_timing;
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TstRemoteImages)
#include "tst_remote_images.moc"
