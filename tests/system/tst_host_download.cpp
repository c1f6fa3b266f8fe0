// Host file downloads in a real process environment: the chat server runs as its
// own program, so this process holds only the app's side. A 200 MB file is
// streamed into the private folder without the app's memory growing with it, one
// that never ends stops at its listed size, and a private folder that is a link
// elsewhere is refused.
#include "SignInTestKit.h"

#include "util/Timing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace SignInTest;

namespace {

// Blocking JSON POST for the server's control routes: the wait runs the event loop for up to 30 s.
// A reply that is no JSON object gives an empty object, so the callers' checks on "ok" or "token"
// fail.
QJsonObject post(const QString &url, const QJsonObject &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *r = nam.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
    (void)QTest::qWaitFor([r] { return r->isFinished(); }, 30000);
    const QJsonObject out = QJsonDocument::fromJson(r->readAll()).object();
    // Deleted while its manager, a local of this function, still exists.
    delete r;
    return out;
}

// Resident memory of this process in kB.
qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:    51200 kB" gives 51200.
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Depends on XDG_CACHE_HOME, which initTestCase points at m_cache, so it must not be called before
// that. The tests compare it with the place the store really writes to.
QString privateRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/ccfiles");
}

} // namespace

// The tests share one server, store and session, and run in the order they are declared.
// linkedRootRefused comes last because it deletes the private folder.
class TstHostDownload : public QObject {
    Q_OBJECT
    QProcess m_server;
    QString m_base;
    QTemporaryDir m_cache;
    // Declared before m_store, so it is destroyed after the store it started.
    std::unique_ptr<Installation> m_inst;
    std::unique_ptr<Store> m_store;
    qint64 m_session = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        // Set before the installation starts, so downloads land in the temporary folder and not in
        // the user's own cache.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(20);
        // Keeps stderr out of stdout, whose first line is parsed for the port.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        // Port 0 lets the system pick a free port; --control opens the /__control routes that the
        // tests use.
        m_server.start(QStringLiteral(LOCALSERVER_PATH), {"--listen", "127.0.0.1:0", "--demo", "--control"});
        QVERIFY(m_server.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([&] { return m_server.canReadLine(); }, 15000));
        const QString first = QString::fromUtf8(m_server.readLine());
        const auto m = QRegularExpression(R"(listening on 127\.0\.0\.1:(\d+) )").match(first);
        QVERIFY2(m.hasMatch(), qPrintable(first));
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(m.captured(1));

        const QJsonObject token = post(m_base + "/__control/token", {{"username", "ann"}});
        QVERIFY(token.value("token").isString());
        m_inst = std::make_unique<Installation>();
        m_store = m_inst->start();
        m_store->setServerURLString(m_base);
        m_store->setToken(token.value("token").toString());
        // The session list below is filled from the server, so the sync has to finish first.
        QCoro::waitFor(m_store->resync());
        const auto sessions = m_store->allSessionChats();
        QVERIFY(!sessions.isEmpty());
        m_session = sessions.first().id;
    }
    void cleanupTestCase()
    {
        // The store goes before the installation, and both before the server they talk to.
        m_store.reset();
        m_inst.reset();
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
    }

    void largeFileStreams()
    {
        // 200 * 1024 * 1024 = 209715200 bytes, sent to the control route as a plain number.
        constexpr qint64 size = 200LL * 1024 * 1024;
        QCOMPARE(post(m_base + "/__control/hostfile", {{"path", "~/big.log"}, {"size", size}}).value("ok"), QJsonValue(true));
        const qint64 before = residentKb();
        qint64 peak = before;
        QTimer sampler;
        sampler.setInterval(20);
        // The timer fires on this thread while QCoro::waitFor runs the event loop, so it samples
        // in the middle of the download.
        connect(&sampler, &QTimer::timeout, this, [&] { peak = std::max(peak, residentKb()); });
        sampler.start();
        const auto url = QCoro::waitFor(m_store->ccDownloadFile(m_session, QStringLiteral("/Users/ann/big.log"),
                                                                QStringLiteral("big.log")));
        sampler.stop();
        // One last sample, for growth since the last tick.
        peak = std::max(peak, residentKb());
        QVERIFY(url);
        const QFileInfo info(url->toLocalFile());
        QCOMPARE(info.size(), size);
        // The file lies one level down, as in ccfiles/<folder>/big.log, so its folder's parent is
        // the private root.
        QCOMPARE(QFileInfo(info.absolutePath()).absolutePath(), privateRoot());
        qInfo("resident memory grew by %lld kB during the download", peak - before);
        // Both sides are in kB: 20 * 1024 = 20480 kB, a tenth of the file. Holding the whole file
        // in memory would add about 204800 kB.
        QVERIFY2(peak - before < 20 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(peak - before)));
        QFile::remove(info.absoluteFilePath());
    }

    // A host that sends without end (the server program sends 256 MB, then holds
    // the connection open): the copy stops at the listed size at once, not when
    // the host falls quiet; nothing stays in the private folder.
    void endlessFileStopsAtItsSize()
    {
        // The host lists 4096 bytes, while the fault set next makes the download itself send far
        // more.
        QCOMPARE(post(m_base + "/__control/hostfile", {{"path", "~/endless.log"}, {"size", 4096}}).value("ok"),
                 QJsonValue(true));
        QCOMPARE(post(m_base + "/__control/fault",
                      {{"method", "GET"}, {"path", "dl/*/endless.log"}, {"endless", 256LL * 1024 * 1024}})
                     .value("ok"),
                 QJsonValue(true));
        // Compared with the listing after the refusal rather than with an empty folder, since
        // largeFileStreams removes only its file and may leave that file's subfolder.
        const QStringList before = QDir(privateRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QElapsedTimer took;
        took.start();
        // The last argument is the listed size; it comes back as copy.limit when the copy is
        // refused.
        const auto copy = QCoro::waitFor(
            m_store->ccCopyHostFile(m_session, QStringLiteral("/Users/ann/endless.log"), QStringLiteral("endless.log"), 4096));
        QCOMPARE(copy.file, std::nullopt);
        QCOMPARE(copy.refusal, Store::HostFileCopy::Refusal::TooLarge);
        QCOMPARE(copy.limit, 4096);
        // Waiting for the held connection to fall quiet would take longer than this bound is meant
        // to allow.
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(QDir(privateRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void linkedRootRefused()
    {
        QCOMPARE(post(m_base + "/__control/hostfile", {{"path", "~/small.txt"}, {"base64", "aGk="}}).value("ok"),
                 QJsonValue(true));
        // The real folder has to go first: QFile::link fails when the name is taken.
        QDir(privateRoot()).removeRecursively();
        QTemporaryDir shared;
        // A folder that every user may write to, the kind of place a planted link could lead to.
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0777) == 0);
        QVERIFY(QFile::link(shared.path(), privateRoot()));
        const auto url = QCoro::waitFor(m_store->ccDownloadFile(m_session, QStringLiteral("/Users/ann/small.txt"),
                                                                QStringLiteral("small.txt")));
        QCOMPARE(url, std::nullopt);
        // Hidden entries count too, so a partial file with a leading dot would also be found.
        QVERIFY(QDir(shared.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        // Removes the link itself, not the folder it points to.
        QFile::remove(privateRoot());
    }
};

QTEST_GUILESS_MAIN(TstHostDownload)
#include "tst_host_download.moc"
