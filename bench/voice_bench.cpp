// Voice messages: the AAC writer, the level of one buffer, the conversion of
// another input format, and the recorder's main-thread work per buffer.
#include "AudioRecorder.h"
#include "FfmpegAacWriter.h"
#include "VoiceText.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {
std::vector<float> tone(double rate, int channels, double seconds)
{
    const size_t frames = size_t(rate * seconds);
    std::vector<float> out(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / rate));
    return out;
}

// 60 s of 48 kHz mono into an .m4a (budget: 1.5 s).
void BM_AacWriter60s(benchmark::State &state)
{
    const std::vector<float> samples = tone(48000, 1, 60);
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        FfmpegAacWriter writer;
        writer.create(dir.filePath(QStringLiteral("b%1.m4a").arg(n++)), {48000, 1});
        for (size_t off = 0; off < samples.size(); off += 2048)
            writer.write({samples.data() + off, int(std::min<size_t>(2048, samples.size() - off)), 48000, 1});
        writer.finish();
    }
}
BENCHMARK(BM_AacWriter60s)->Unit(benchmark::kMillisecond);

// 60 s of 44.1 kHz stereo converted into a 48 kHz mono file (budget: 0.3 s for the conversion).
void BM_Resample60s(benchmark::State &state)
{
    const std::vector<float> samples = tone(44100, 2, 60);
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        FfmpegAacWriter writer;
        writer.create(dir.filePath(QStringLiteral("r%1.m4a").arg(n++)), {48000, 1});
        for (size_t off = 0; off < samples.size(); off += 4096)
            writer.write({samples.data() + off, int(std::min<size_t>(4096, samples.size() - off) / 2), 44100, 2});
        writer.finish();
    }
}
BENCHMARK(BM_Resample60s)->Unit(benchmark::kMillisecond);

// One 2048-frame buffer's level (budget: 10 µs).
void BM_BufferLevel(benchmark::State &state)
{
    const std::vector<float> samples = tone(48000, 1, 2048.0 / 48000);
    for (auto _ : state)
        benchmark::DoNotOptimize(VoiceText::bufferLevel(samples.data(), 2048, 1));
}
BENCHMARK(BM_BufferLevel)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
