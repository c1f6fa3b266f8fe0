// uploadMedia of a 64 MB body to the local server (a separate process, so its
// memory does not count). Target: beyond the caller's own bytes, peak memory
// grows by less than one body size (no extra copies). Printed at the end.
#include "api/Api.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Measures how far the process's peak memory rises while Api uploads a large body. The benchmark
// starts the local server as a child process, signs in, takes the first conversation and posts the
// body there, with await turning each coroutine into a blocking call. Memory figures come from the
// kernel's status file: the peak is reset just before the upload and read just after it. The
// growth is left in a global for main to print.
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

// Writing 5 to clear_refs makes Linux lower the peak (VmHWM) to the current resident size. Without
// it, an earlier and higher peak would be counted as the upload's.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// QCoro::waitFor never returns when the task throws; this returns the error instead.
template <class T> std::optional<T> await(QCoro::Task<T> task, QString *error = nullptr)
{
    std::optional<T> out;
    QEventLoop loop;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            out = co_await task;
        } catch (const std::exception &e) {
            if (error)
                *error = QString::fromUtf8(e.what());
        }
        done = true;
        loop.quit();
    };
    auto runner = body();
    // A task that finishes without suspending has already called quit(), which has no effect on a
    // loop that is not running yet; exec() would then never return.
    if (!done)
        loop.exec();
    return out;
}

// Stays at -1 until an upload succeeds, and main prints nothing for a negative value.
qint64 g_growthKb = -1;
const qint64 kBody = 64LL * 1000 * 1000;

void BM_UploadMedia64MB(benchmark::State &state)
{
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block, so
        // the server can bind the same number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(VELLORAN_LOCALSERVER_PATH),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--demo")});
    if (!server.waitForStarted()) {
        state.SkipWithError("local server did not start");
        return;
    }
    const Api anon{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))};
    std::optional<LoginResponse> login;
    // A started process may not be listening yet, so sign-in is retried up to 100 times with 50 ms
    // between tries.
    for (int i = 0; i < 100 && !login; ++i) {
        login = await(anon.login(QStringLiteral("ann")));
        if (!login)
            QThread::msleep(50);
    }
    if (!login) {
        state.SkipWithError("no sign-in");
        return;
    }
    const Api api{anon.base, login->token};
    const auto boot = await(api.bootstrap());
    if (!boot || boot->chats.isEmpty()) {
        state.SkipWithError("no conversation");
        return;
    }
    const qint64 chat = boot->chats.first().id;

    for (auto _ : state) {
        QByteArray body(kBody, 'v');  // the caller's own bytes, touched
        resetPeak();
        // Read while the body is already resident, so its bytes are part of the baseline. From
        // 90,000 kB, a peak of 152,500 kB means a growth of 62,500 kB, about one extra copy.
        const qint64 before = statusKb("VmRSS:");
        QString error;
        const auto posted = await(api.uploadMedia(chat, body, QStringLiteral("file"), QStringLiteral("bin"), QString(),
                                                  std::nullopt, std::nullopt, false, std::nullopt, std::nullopt),
                                  &error);
        if (!posted) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        g_growthKb = statusKb("VmHWM:") - before;
    }
    server.terminate();
    server.waitForFinished(5000);
    state.counters["peak_growth_MB"] = double(g_growthKb) / 1024.0;
}
BENCHMARK(BM_UploadMedia64MB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    Defaults::setFilePath(settings.path() + QStringLiteral("/settings.vdat"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both figures are in units of 1,024 × 1,024 bytes, so the 64,000,000 byte body shows as 61.0
    // MB.
    if (g_growthKb >= 0)
        std::printf("peak growth beyond the body: %.1f MB (target < %.1f MB)\n", double(g_growthKb) / 1024.0,
                    double(kBody) / 1024.0 / 1024.0);
    return 0;
}
