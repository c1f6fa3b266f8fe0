// UI text lookups: a German lookup goes through the compiled translations, an
// English one returns the key. Each iteration runs 100 000 lookups over all keys.
#include "util/Localization.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

constexpr int kLookups = 100000;

void runLookups(benchmark::State &state, AppLanguage language)
{
    Loc::setCurrent(language);
    const QStringList &keys = textKeys();
    // Load the translator outside the timing.
    benchmark::DoNotOptimize(L(keys.first()));
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(L(keys.at(i % keys.size())));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_Lookup100k_German(benchmark::State &state)
{
    runLookups(state, AppLanguage::de);
}
BENCHMARK(BM_Lookup100k_German)->Unit(benchmark::kMillisecond);

void BM_Lookup100k_English(benchmark::State &state)
{
    runLookups(state, AppLanguage::en);
}
BENCHMARK(BM_Lookup100k_English)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
