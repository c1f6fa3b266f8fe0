// The self-updater's download step: a 256 MiB archive fetched from the local
// server's executable over loopback TLS, hashed as it arrives, staged and
// listed, up to the start of the swap script (recorded, never run). Beside it,
// curl fetches the same URL to /dev/null. Targets: resident memory grows by at
// most 32 MB during the step (the body is never held whole), and the step's
// median of 5 takes at most twice curl's median of 5. Printed at the end.
#include "MacUpdater.h"
#include "UpdateTestKit.h"

#include "util/Timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

// Returns one value of this process's own status in kB, or -1 when the file can't be opened or has
// no such line. The field is passed with its colon because it is matched as a prefix and cut off
// by its length: "VmRSS:    51200 kB" leaves "51200 kB", and the first word gives 51200.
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

// Writing 5 here makes the kernel lower VmHWM to the current resident size. Without it the peak
// would still hold the highest point of earlier passes or of the setup.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

const qint64 kBody = 256LL * 1024 * 1024;

// Member order matters: the destructor stops the process first, and dir, declared first, is
// destroyed last, so the served files outlive the server.
struct Server {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;

    QString ca() const { return dir.path() + QStringLiteral("/ca.pem"); }
    QString updates() const { return dir.path() + QStringLiteral("/updates"); }
    // Valid only after start() has chosen the port; the file name must match the archive that
    // start() zips.
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/updates/Velloran-119.zip").arg(port); }

    // Returns an empty string once the server listens, otherwise the reason it could not be
    // started.
    QString start()
    {
        // A bundle whose executable is 256 MiB of random bytes, stored uncompressed.
        UpdateTest::Bundle bundle;
        const QString big = dir.path() + QStringLiteral("/big");
        {
            // The inner block closes the file, so its buffered bytes are on disk before
            // makeBundle() uses it.
            QFile f(big);
            if (!f.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write the body");
            QFile random(QStringLiteral("/dev/urandom"));
            if (!random.open(QIODevice::ReadOnly))
                return QStringLiteral("no /dev/urandom");
            // 256 passes of 1 MiB each, so the whole body is never in memory here either.
            for (qint64 left = kBody; left > 0; left -= 1 << 20)
                f.write(random.read(1 << 20));
        }
        bundle.executable = big;
        const QString stage = dir.path() + QStringLiteral("/stage");
        if (!UpdateTest::makeBundle(stage, bundle))
            return QStringLiteral("cannot lay out the bundle");
        QFile::remove(big);
        QDir().mkpath(updates());
        QProcess zip;
        zip.setWorkingDirectory(stage);
        zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q0r"), updates() + QStringLiteral("/Velloran-119.zip"),
                                                   QStringLiteral("Velloran")});
        // False also when zip could not be started, not only after two minutes.
        if (!zip.waitForFinished(120000) || zip.exitCode() != 0)
            return QStringLiteral("zip failed");
        QDir(stage).removeRecursively();

        {
            // Port 0 lets the system pick a free port. The block closes the probe so that the
            // server can bind the same number.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        process.start(QStringLiteral(VELLORAN_LOCALSERVER_PATH),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--tls"),
                       QStringLiteral("--tls-test-ca"), ca(), QStringLiteral("--update-build"), QStringLiteral("119"),
                       QStringLiteral("--update-version"), QStringLiteral("2.4"), QStringLiteral("--updates"),
                       updates()});
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!process.waitForStarted())
            return QStringLiteral("local server did not start");
        QByteArray out;
        // Waits about 10 s at most (100 times 100 ms). Output is accumulated, so the word is found
        // even when it arrives split over two reads.
        for (int i = 0; i < 100 && !out.contains("listening"); ++i) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        return out.contains("listening") ? QString() : QStringLiteral("local server did not listen");
    }
    ~Server()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// Points to the server local to main(), set before the benchmarks run; both of them use it without
// a null check.
Server *g_server = nullptr;
QList<double> g_stepMs, g_curlMs;
// In kB, the largest growth over all passes; -1 means that nothing was measured.
qint64 g_growthKb = -1;

// Sorts its own copy, so the samples keep their order. Five values give the third smallest; an
// even count gives the upper of the two middle ones, and an empty list -1.
double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_UpdateDownload256MiB(benchmark::State &state)
{
    UpdateTest::Sandbox box;
    MacUpdater::setPlatform(&box);
    MacUpdater::setSourceForTesting(QStringLiteral("127.0.0.1:%1").arg(g_server->port),
                                    QSslCertificate::fromPath(g_server->ca()));
    const MacUpdater::Manifest manifest = QCoro::waitFor(MacUpdater::fetchManifest());
    // The quit delay runs at once; the recording platform ends nothing.
    Timing fast;
    // fast and box are locals that stay registered during the loop, so both are unregistered below
    // before they go out of scope.
    fast.updateQuitDelay = std::chrono::milliseconds(0);
    Timing::install(&fast);
    for (auto _ : state) {
        // The peak is reset before the baseline is read, so that both start from about the same
        // level.
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer t;
        t.start();
        // (QCoro::waitFor never returns from a task that throws: caught inside a coroutine.)
        auto run = [](MacUpdater::Manifest m) -> QCoro::Task<bool> {
            try {
                co_await MacUpdater::downloadAndInstall(std::move(m));
            } catch (const UpdateError &) {
                co_return true;
            }
            co_return false;
        };
        const bool failed = QCoro::waitFor(run(manifest));
        g_stepMs << double(t.nsecsElapsed()) / 1e6;
        // Peak minus baseline: 60000 kB before and a peak of 80480 kB give 20480 kB, printed as
        // 20.0 MB.
        g_growthKb = std::max(g_growthKb, statusKb("VmHWM:") - before);
        // A step that throws nothing but leaves no recorded start counts as failed too.
        if (failed || box.starts.isEmpty()) {
            state.SkipWithError("the download step failed");
            break;
        }
        // Clears the archive between passes, so the next one does not begin with it in place.
        QFile::remove(box.privatePath() + QStringLiteral("/Velloran-mac-119.zip"));
    }
    Timing::install(nullptr);
    MacUpdater::setPlatform(nullptr);
    state.counters["peak_growth_MB"] = double(g_growthKb) / 1024.0;
}

void BM_Curl256MiB(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess curl;
        QElapsedTimer t;
        // Started before the process, so curl's time includes its launch and the TLS handshake.
        t.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                            QStringLiteral("--cacert"), g_server->ca(), g_server->url()});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        g_curlMs << double(t.nsecsElapsed()) / 1e6;
    }
}

// The fixed count gives each median its five samples; otherwise the library would choose the
// number of passes from the elapsed time.
BENCHMARK(BM_UpdateDownload256MiB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl256MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared after app, so the server process is stopped while the application object still
    // exists.
    Server server;
    const QString error = server.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "update_download_bench: %s\n", qPrintable(error));
        return 1;
    }
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double step = median(g_stepMs), curl = median(g_curlMs);
    if (g_growthKb >= 0)
        std::printf("download step: median %.0f ms, peak memory growth %.1f MB (target <= 32 MB)\n", step,
                    double(g_growthKb) / 1024.0);
    // The ratio needs samples from both benchmarks, as a filter on the command line may leave one
    // out: 900 ms against 500 ms prints 1.80. A missed target is only printed and does not change
    // the exit code.
    if (step > 0 && curl > 0)
        std::printf("curl: median %.0f ms; ratio %.2f (target <= 2)\n", curl, step / curl);
    return 0;
}
