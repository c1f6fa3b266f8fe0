// Video attachments fetched into the private cache before they play: one
// pinned GET without a token per address and run, the file named by the
// address's hash in a 0700 folder, and the errors the frame shows.
#include "TestSupport.h"

#include "LocalServer.h"
#include "api/Pins.h"
#include "chat/media/VideoFileCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives VideoFileCache against a LocalServer running inside the test and judges it from both
// ends: the status, text and file the cache reports, and the requests the server logged. Each test
// registers clips with addMedia, passes their address to fetch(), which waits for an outcome, and
// uses gets() to count the GETs that arrived for one path. The cache folder, byte limit and fetch
// counter are shared by the whole process, so init() resets the cache before each test.
QList<LocalServer::LogEntry> gets(const LocalServer &server, const QString &path)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == "GET" && e.path == path)
            out << e;
    return out;
}

// Fetches `url` through a fresh view of the cache and waits for the outcome.
VideoFileCache::Status fetch(VideoFileCache &cache, const QUrl &url)
{
    cache.setSource(url);
    cache.fetch();
    QElapsedTimer waited;
    waited.start();
    // qWait keeps the event loop running while the download proceeds. An address already in the
    // cache may skip the loop, and after 15 s Fetching is returned, so the caller's comparison
    // fails instead of hanging.
    while (cache.status() == VideoFileCache::Fetching && waited.elapsed() < 15000)
        QTest::qWait(10);
    return cache.status();
}

} // namespace

class TstVideoCache : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Must come before anything asks for the cache location, so that the tests never write to
        // the user's own cache.
        qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    }
    void init()
    {
        m_settings = std::make_unique<TestSupport::TempSettings>();
        PinRegistry::reloadForTesting();
        VideoFileCache::reset();
        // The limit is static: without this, the 1000 bytes set in errors() would still hold in
        // pinnedTls(), whose first clip has 300000.
        VideoFileCache::setMaxBytesForTesting(VideoFileCache::kMaxBytes);
    }
    void cleanup() { m_settings.reset(); }

    void fetchesOncePerRunIntoThePrivateFolder()
    {
        LocalServer server;
        QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        const QByteArray clip = TestSupport::fixture(QStringLiteral("media/clip.mp4"));
        const QString path = server.addMedia(clip, QStringLiteral("mp4"));
        const QUrl url = server.baseUrl().resolved(QUrl(path));
        // A file of an earlier run is gone once the cache is first used.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/Velloran/video");
        // Stops here if the redirected cache home did not take effect, before a file is created in
        // a real cache folder.
        QVERIFY(folder.startsWith(m_cacheHome.path()));
        QDir().mkpath(folder);
        QFile stale(folder + QStringLiteral("/old"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        // The check that follows runs before this test creates any cache object, so reset() itself
        // has to remove the old file.
        VideoFileCache::reset();
        QVERIFY(!QFile::exists(folder + QStringLiteral("/old")));

        VideoFileCache cache;
        QSignalSpy progress(&cache, &VideoFileCache::progressChanged);
        QCOMPARE(fetch(cache, url), VideoFileCache::Ready);
        QVERIFY(progress.count() > 0);
        // The name is the SHA-256 of the encoded address as 64 hex digits, with no extension.
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(cache.localFile(), QUrl::fromLocalFile(folder + u'/' + hash));
        QFile file(cache.localFile().toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), clip);
        // Masks three bits that 0700 leaves clear: 0750 would fail on group read, 0711 on execute
        // for others.
        QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        const auto sent = gets(server, path);
        // Checked before first(), which needs a non-empty list.
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().header("Authorization").isEmpty());

        // A second view of the same address: no new request.
        VideoFileCache again;
        QCOMPARE(fetch(again, url), VideoFileCache::Ready);
        QCOMPARE(gets(server, path).size(), 1);
        QCOMPARE(VideoFileCache::networkFetches(), 1);
    }

    void errors()
    {
        LocalServer server;
        QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        VideoFileCache cache;
        QCOMPARE(fetch(cache, server.baseUrl().resolved(QUrl(QStringLiteral("media/missing.mp4")))),
                 VideoFileCache::Failed);
        QCOMPARE(cache.errorText(), QStringLiteral("HTTP 404"));
        QVERIFY(cache.localFile().isEmpty());

        // Over the limit: stopped, with the frame's text; nothing is kept.
        VideoFileCache::setMaxBytesForTesting(1000);
        const QString big = server.addMedia(QByteArray(5000, 'x'), QStringLiteral("mp4"));
        VideoFileCache large;
        QCOMPARE(fetch(large, server.baseUrl().resolved(QUrl(big))), VideoFileCache::Failed);
        // The wording is fixed: it says 1 GB although the limit here is 1000 bytes and the clip
        // 5000.
        QCOMPARE(large.errorText(), QStringLiteral("This video is too large to play here (over 1 GB)"));
        // Counts the whole folder, so the 404 above must not have left a file either.
        QCOMPARE(QDir(VideoFileCache::folder()).entryList(QDir::Files).size(), 0);

        // A refused connection: the network's text, and play can be pressed again.
        LocalServer::RefusedPort refused;
        VideoFileCache gone;
        QCOMPARE(fetch(gone, QUrl(refused.url() + QStringLiteral("/media/a.mp4"))), VideoFileCache::Failed);
        QVERIFY(!gone.errorText().isEmpty());
        // Uses the same object again, so this fetch starts from Failed rather than from a new
        // view.
        QCOMPARE(fetch(gone, QUrl(refused.url() + QStringLiteral("/media/a.mp4"))), VideoFileCache::Failed);
    }

    void pinnedTls()
    {
        LocalServer::Options o;
        o.tls = true;
        LocalServer server(o);
        QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        const QUrl base = server.baseUrl(true);
        // The pin is tied to host and port, and port 0 lets the system choose one, so it can only
        // be set once the server has started.
        PinRegistry::shared().setPin(server.fingerprint(), PinRegistry::hostPort(base));
        const QString path = server.addMedia(QByteArray(300000, 'v'), QStringLiteral("mp4"));
        VideoFileCache cache;
        QCOMPARE(fetch(cache, base.resolved(QUrl(path))), VideoFileCache::Ready);
        const auto sent = gets(server, path);
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().tls);

        // Another key: refused in the handshake, no request written.
        QVERIFY(server.setTlsKey(QStringLiteral("p256-b")).isEmpty());
        // Drops the successful request logged above, which would otherwise fail the last loop.
        server.clearLogs();
        // A new address is needed: the first clip is already cached and could be Ready without any
        // handshake.
        const QString second = server.addMedia(QByteArray(1000, 'w'), QStringLiteral("mp4"));
        VideoFileCache refused;
        QCOMPARE(fetch(refused, base.resolved(QUrl(second))), VideoFileCache::Failed);
        QVERIFY(!refused.errorText().isEmpty());
        // The server may log the failed handshake after the client has reported Failed, so the log
        // is read again until the entry appears.
        QTRY_VERIFY([&] {
            for (const auto &e : server.requestLog())
                if (e.event == QLatin1String("tlsFailed"))
                    return true;
            return false;
        }());
        for (const auto &e : server.requestLog())
            QVERIFY(e.event != QLatin1String("request"));
    }

private:
    // A member, so the folder outlives every test and is removed with the test object.
    QTemporaryDir m_cacheHome;
    std::unique_ptr<TestSupport::TempSettings> m_settings;
};

QTEST_GUILESS_MAIN(TstVideoCache)
#include "tst_video_cache.moc"
