// The host file browser's hot paths: a folder level taking a full listing (the
// host's cap of 500 entries) in one insertion (target: at most 1 ms), and the
// size label and file symbol of one entry (target: at most 1 µs each).
//   build/bench/bench_host_files
#include "FileKinds.h"
#include "FileLevelModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Each name starts with its index, so n entries get distinct names and paths although only seven
// endings repeat: i = 8 takes ending 8 % 7 = 1 and becomes "8README.md". The flag is set for i =
// 0, 11, 22 and so on, and the last field grows by 7919 per entry.
CCDirListing listing(int n)
{
    static const QStringList names{QStringLiteral("main.rs"), QStringLiteral("README.md"), QStringLiteral(".env"),
                                   QStringLiteral("logo.png"), QStringLiteral("package-lock.json"),
                                   QStringLiteral("backup.tar.gz"), QStringLiteral("notes")};
    CCDirListing l;
    l.path = QStringLiteral("/Users/ann/projects/webshop");
    for (int i = 0; i < n; ++i) {
        const QString name = QString::number(i) + names.at(i % names.size());
        l.entries.append(CCEntry{name, l.path + QLatin1Char('/') + name, i % 11 == 0, qint64(i) * 7919});
    }
    return l;
}

void fillLevel(benchmark::State &state)
{
    const CCDirListing full = listing(500);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<FileLevelModel>();
        // applyListing takes its argument by move, so each pass hands over a copy and the 500
        // entries in full stay intact for the next one.
        auto copy = full;
        state.ResumeTiming();
        model->applyListing(std::move(copy));
        benchmark::DoNotOptimize(model->rowCount());
        state.PauseTiming();
        // Destroyed while the clock is stopped; left to the end of the scope, the destructor would
        // run after ResumeTiming and be counted.
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(fillLevel)->Unit(benchmark::kMicrosecond);

void sizeString(benchmark::State &state)
{
    qint64 n = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FileKinds::sizeString(n));
        // Feeds a changing value to each call: 1, 20, 153, 1084 and so on. The modulus keeps n
        // below 5 × 2^30, and seven times that still fits in a qint64.
        n = (n * 7 + 13) % 5368709120;
    }
}
BENCHMARK(sizeString)->Unit(benchmark::kNanosecond);

void fileIcon(benchmark::State &state)
{
    const QStringList names{QStringLiteral("main.rs"), QStringLiteral("App.TSX"), QStringLiteral(".env"),
                            QStringLiteral("backup.tar.gz"), QStringLiteral("README"), QStringLiteral("x.scss")};
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FileKinds::fileIcon(names.at(i)));
        i = (i + 1) % names.size();
    }
}
BENCHMARK(fileIcon)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
