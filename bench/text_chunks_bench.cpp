// Cutting 1 MB of mixed text (ASCII, accented Latin, CJK, emoji with ZWJ) into
// 28000-byte pieces, beside a plain grapheme walk over the same text: the cutter
// should add little beyond the walk (a UTF-8 size per character and one copy).
#include "util/TextChunks.h"

#include <QTextBoundaryFinder>

#include <benchmark/benchmark.h>

namespace {

const QString &mixedText()
{
    static const QString text = [] {
        const QString unit = QStringLiteral("Build with make, test with make test.\n"
                                            "Zoë déjà vu — café crème, naïve façade.\n"
                                            "日本語のテキストと中文文本。\n"
                                            "Family 👨‍👩‍👧 flags 🇫🇷🇩🇪 thumbs 👍🏽 done ✅\n");
        QString out;
        while (out.toUtf8().size() < 1'000'000)
            out += unit;
        return out;
    }();
    return text;
}

void BM_chunkUTF8(benchmark::State &state)
{
    const QString &text = mixedText();
    for (auto _ : state) {
        QStringList pieces = chunkUTF8(text, 28000);
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_chunkUTF8)->Unit(benchmark::kMillisecond);

void BM_graphemeWalk(benchmark::State &state)
{
    const QString &text = mixedText();
    for (auto _ : state) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype clusters = 0;
        while (finder.toNextBoundary() != -1)
            ++clusters;
        benchmark::DoNotOptimize(clusters);
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_graphemeWalk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
