// Link detection and inline Markdown over a 1 MB message text.
#include "util/InlineMarkdown.h"
#include "util/Links.h"

#include <benchmark/benchmark.h>

namespace {

// Appends whole chunks until the text holds at least 1,000,000 UTF-16 units, so it overshoots by
// less than one chunk. Built once and shared by both benchmarks.
const QString &megabyte()
{
    static const QString text = [] {
        const QString chunk = QStringLiteral(
            "Deployed to https://app.example.com/build/42 — see www.example.org, main.py and ann@example.net. "
            "**Done**: `make test` passed; [notes](https://docs.example.io/a_(b)) _next_ ~~old~~ step.\n");
        QString t;
        while (t.size() < 1'000'000)
            t += chunk;
        return t;
    }();
    return text;
}

void BM_WebLinks_1MB(benchmark::State &state)
{
    // Fetched before the loop, so that building the text on first use is not timed.
    const QString &text = megabyte();
    for (auto _ : state) {
        auto links = webLinks(text);
        benchmark::DoNotOptimize(links);
    }
}

void BM_InlineMarkdown_1MB(benchmark::State &state)
{
    // A reference to the shared text; each pass parses the same unchanged input again.
    const QString &text = megabyte();
    for (auto _ : state) {
        auto runs = inlineMarkdown(text);
        benchmark::DoNotOptimize(runs);
    }
}

BENCHMARK(BM_WebLinks_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineMarkdown_1MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
