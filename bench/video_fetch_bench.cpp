// A 256 MB video fetched into the private cache over a pinned TLS connection
// from the local server (a separate process, so its memory does not count),
// beside a bare QNetworkAccessManager download of the same body to a file.
// Targets: resident memory grows by at most 32 MB during the cache's fetch
// (the body is streamed to disk), and the fetch takes at most 1.5 times the
// bare download. Printed at the end.
#include "api/NetSession.h"
#include "api/Pins.h"
#include "chat/media/VideoFileCache.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Finds the first line that starts with the field, cuts the name off and reads the number before
// the unit: "VmRSS:   61440 kB" gives 61440. The field must include its colon, or the rest of the
// line would not parse and the result would be 0. Returns -1 if the file can't be opened or has no
// such line.
qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// On Linux, writing 5 here sets the peak (VmHWM) back to the current resident size. If the file
// can't be opened nothing happens, and VmHWM stays the peak of the whole process so far.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

const qint64 kBody = 256LL * 1024 * 1024;

// Runs the server process for the length of main(). The port, fingerprint and path are filled in
// by start(), so url() is of use only after start() has returned an empty text; any other text is
// the reason it failed.
struct Server {
    QProcess process;
    quint16 port = 0;
    QString fingerprint;
    QString path;  // "media/<name>"

    QString start()
    {
        {
            // Listening on port 0 makes the system choose a free port. The block ends before the
            // process starts, which closes the probe and lets the server bind that port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        process.start(QStringLiteral(VELLORAN_LOCALSERVER_PATH),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--tls"),
                       QStringLiteral("--control")});
        if (!process.waitForStarted())
            return QStringLiteral("local server did not start");
        QByteArray out;
        const QRegularExpression fp(QStringLiteral("fingerprint (\\S+)"));
        // Gives up after 100 waits of at most 100 ms, about 10 seconds. The output is collected in
        // one buffer and searched as a whole, so a label split over two reads is still found.
        for (int i = 0; i < 100 && fingerprint.isEmpty(); ++i) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            const auto m = fp.match(QString::fromUtf8(out));
            if (m.hasMatch())
                fingerprint = m.captured(1);
        }
        if (fingerprint.isEmpty())
            return QStringLiteral("no fingerprint printed");
        // Pinned under host and port, before the first https request to the server is made.
        PinRegistry::shared().setPin(fingerprint, QStringLiteral("127.0.0.1:%1").arg(port));
        // The body is made by the server itself: no request body limit, no copy here.
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/__control/media").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = nam.post(request, QJsonDocument(QJsonObject{{"ext", "mp4"}, {"bytes", kBody}}).toJson());
        // The post returns at once, so a local loop waits for it. A failed request emits finished
        // too; it then yields no "path" and ends as "media not stored".
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        path = QJsonDocument::fromJson(reply->readAll()).object().value("path").toString();
        reply->deleteLater();
        return path.isEmpty() ? QStringLiteral("media not stored") : QString();
    }
    // The slash after the port joins host and path, as the stored path has none in front.
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port) + path); }
    ~Server()
    {
        // Asks the process to end and waits up to 5 seconds for it. This also runs when start()
        // failed and main() returns early.
        process.terminate();
        process.waitForFinished(5000);
    }
};

// Not owned: points at the Server in main(), which is set before the benchmarks run and outlives
// them.
Server *g_server = nullptr;
// Below zero means not measured, for example when a filter left that benchmark out; main() then
// skips the line that needs it.
double g_cacheMs = -1, g_bareMs = -1;
qint64 g_growthKb = -1;

void BM_VideoCacheFetch256MB(benchmark::State &state)
{
    for (auto _ : state) {
        VideoFileCache::reset();
        VideoFileCache cache;
        cache.setSource(g_server->url());
        QEventLoop loop;
        // Connected before fetch(). The loop ends on the first status other than Fetching, be it
        // success or failure, and the check after the loop tells them apart.
        QObject::connect(&cache, &VideoFileCache::statusChanged, &loop, [&] {
            if (cache.status() != VideoFileCache::Fetching)
                loop.quit();
        });
        // The order matters: first lower the peak to the present size, then read that size, then
        // fetch. The peak minus the first reading is then the growth during the fetch alone: from
        // 61440 to 81920 kB is 20480 kB, or 20 MB.
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer t;
        t.start();
        cache.fetch();
        loop.exec();
        g_cacheMs = double(t.nsecsElapsed()) / 1e6;
        g_growthKb = statusKb("VmHWM:") - before;
        if (cache.status() != VideoFileCache::Ready) {
            state.SkipWithError(qPrintable(cache.errorText()));
            break;
        }
        // Removes the 256 MB file once the time and the memory have been read.
        QFile::remove(cache.localFile().toLocalFile());
    }
    state.counters["peak_growth_MB"] = double(g_growthKb) / 1024.0;
}

void BM_BareDownload256MB(benchmark::State &state)
{
    QNetworkAccessManager nam;
    QTemporaryDir dir;
    for (auto _ : state) {
        QFile file(dir.path() + QStringLiteral("/bare"));
        file.open(QIODevice::WriteOnly);
        QNetworkRequest request(g_server->url());
        NetSession::preparePinned(request);  // the same pinned TLS connection kind
        QElapsedTimer t;
        t.start();
        QNetworkReply *reply = nam.get(request);
        NetSession::guard(reply);
        // Writes each piece as it arrives, so the body does not pile up in the reply's buffer.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { file.write(reply->readAll()); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Picks up whatever is still buffered when finished arrives, and counts it in the measured
        // time.
        file.write(reply->readAll());
        g_bareMs = double(t.nsecsElapsed()) / 1e6;
        if (reply->error() != QNetworkReply::NoError)
            state.SkipWithError(qPrintable(reply->errorString()));
        reply->deleteLater();
        file.close();
        file.remove();
    }
}

// One iteration each: a run moves 256 MB, and the globals keep the figures of a single run.
BENCHMARK(BM_VideoCacheFetch256MB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDownload256MB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Must be set before anything looks up the cache directory, so that the video goes into the
    // temporary home, which is deleted at the end.
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QCoreApplication app(argc, argv);
    Defaults::setFilePath(home.path() + QStringLiteral("/settings.vdat"));
    Server server;
    const QString error = server.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "video_fetch_bench: %s\n", qPrintable(error));
        return 1;
    }
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_growthKb >= 0)
        std::printf("cache fetch: %.0f ms, peak memory growth %.1f MB (target <= 32 MB)\n", g_cacheMs,
                    double(g_growthKb) / 1024.0);
    if (g_bareMs > 0 && g_cacheMs > 0)
        std::printf("bare download: %.0f ms; ratio %.2f (target <= 1.5)\n", g_bareMs, g_cacheMs / g_bareMs);
    return 0;
}
