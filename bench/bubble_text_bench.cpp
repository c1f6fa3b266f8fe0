// The bubble's text work: blocks, emoji test and styling of a 2 KB message with
// mentions, code spans, links and a table; block parsing of a 100 KB text with
// no "|"; styling of 10 KB and 1 MB (linear growth).
#include "util/Links.h"
#include "util/MessageBlocks.h"
#include "util/MessageStyling.h"

#include <benchmark/benchmark.h>

namespace {

const StylePalette kPalette{QColor(0, 122, 255), QColor(128, 128, 128), QColor(0, 122, 255)};

QString twoKb()
{
    QString t = QStringLiteral(
        "Hi @ann and @bob.dev — the build at https://ci.example.com/runs/4242 passed; run `make test` then "
        "`scripts/deploy --prod`, notes on www.Example.org/Notes. **Results** below:\n\n"
        "| Suite | Passed | Failed | Time |\n|:---|---:|---:|:-:|\n| unit | 412 | 0 | 3 s |\n"
        "| integration | 120 | 1 | 41 s |\n| ui | 64 | 0 | 22 s |\n| system | 12 | 0 | 90 s |\n\n");
    while (t.size() < 2048)
        t += QStringLiteral("The remaining text talks about the release, its plan and the people on it. ");
    return t;
}

QString repeated(int size)
{
    const QString chunk = QStringLiteral("see @ann and `code x` at https://x.example.io/p?q=1 **bold** words here\n");
    QString t;
    while (t.size() < size)
        t += chunk;
    return t;
}

void styleAll(const QString &text)
{
    for (const MessageBlock &b : parseMessageBlocks(text)) {
        if (b.kind == MessageBlock::Text) {
            benchmark::DoNotOptimize(mentionStyled(b.text, false, kPalette));
            continue;
        }
        for (const QString &c : b.header)
            benchmark::DoNotOptimize(mentionStyled(c, false, kPalette));
        for (const QStringList &row : b.rows)
            for (const QString &c : row)
                benchmark::DoNotOptimize(mentionStyled(c, false, kPalette));
    }
}

void BM_Message2KB_BlocksStylingFlags(benchmark::State &state)
{
    const QString text = twoKb();
    for (auto _ : state) {
        styleAll(text);
        benchmark::DoNotOptimize(isEmojiOnly(text));
        benchmark::DoNotOptimize(webLinks(text).isEmpty());
    }
}
BENCHMARK(BM_Message2KB_BlocksStylingFlags)->Unit(benchmark::kMicrosecond);

void BM_Blocks_100KB_NoPipe(benchmark::State &state)
{
    const QString text(100'000, QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMessageBlocks(text));
}
BENCHMARK(BM_Blocks_100KB_NoPipe)->Unit(benchmark::kNanosecond);

void BM_Styling(benchmark::State &state)
{
    const QString text = repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mentionStyled(text, false, kPalette));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_Styling)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
