// Staging a picked 512 MB file: the read runs on a worker thread while the main
// event loop keeps turning. Reports the longest gap between two turns of the
// main loop (a 1 ms timer) during the read, and how much the peak resident
// memory grew, as a multiple of the file size.
#include "FileReading.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kFileBytes = qint64(512) << 20;

// VmHWM (peak resident set) of this process in bytes.
qint64 peakResident()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

void BM_StagePicked512MB(benchmark::State &state)
{
    QTemporaryDir dir;  // removed with everything in it when the run ends
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the test file");
            return;
        }
        const QByteArray chunk(1 << 20, 'x');
        for (qint64 written = 0; written < kFileBytes; written += chunk.size())
            f.write(chunk);
    }
    qint64 longestGapMs = 0;
    double growth = 0;
    for (auto _ : state) {
        const qint64 peakBefore = peakResident();
        QElapsedTimer sinceTurn;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTurn.restart());
        });
        QFutureWatcher<FileReading::Result> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<FileReading::Result>::finished, &loop, &QEventLoop::quit);
        sinceTurn.start();
        tick.start();
        watcher.setFuture(FileReading::read({QUrl::fromLocalFile(path)}));
        loop.exec();
        tick.stop();
        const FileReading::Result result = watcher.result();
        if (result.files.size() != 1 || result.files.first().data.size() != kFileBytes) {
            state.SkipWithError("the file was not read whole");
            return;
        }
        growth = double(peakResident() - peakBefore) / double(kFileBytes);
    }
    state.counters["longestGapMs"] = double(longestGapMs);
    state.counters["peakGrowthXFile"] = growth;
}
BENCHMARK(BM_StagePicked512MB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
