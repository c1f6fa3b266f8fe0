// Voice messages: the AAC writer, the level of one buffer, the conversion of
// another input format, and the recorder's main-thread work per buffer.
#include "AudioRecorder.h"
#include "FakeAacWriter.h"
#include "FakeAudioCapture.h"
#include "FfmpegAacWriter.h"
#include "VoiceText.h"
#include "util/Defaults.h"
#include "util/Timing.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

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

// The recorder's main-thread work for 0.1 s of input at 50 buffers a second:
// five level hand-overs and one tick of the clock (budget: 50 µs for each,
// so at most 300 µs an iteration).
// The tap itself runs outside the timed span, as it runs off the main thread.
void BM_RecorderTickAndHandOvers(benchmark::State &state)
{
    QTemporaryDir dir;
    Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
    Timing timing;
    timing.setVirtual(true);
    Timing::install(&timing);
    auto *capture = new FakeAudioCapture;
    const QString folder = dir.path();
    {
        AudioRecorder recorder(std::unique_ptr<AudioCapture>(capture),
                               FakeAacWriter::factory(std::make_shared<FakeWriterLog>()), [folder] { return folder; });
        recorder.start();
        timing.advance(std::chrono::milliseconds(0));
        QCoreApplication::processEvents();
        const std::vector<float> samples = tone(48000, 1, 2048.0 / 48000);
        for (auto _ : state) {
            for (int i = 0; i < 5; ++i)
                capture->tap(AudioBuffer{samples.data(), 960, 48000, 1});
            const auto start = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();                // the hand-overs
            timing.advance(std::chrono::milliseconds(100));  // the tick
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        }
        recorder.cancel();
    }
    Timing::install(nullptr);
    Defaults::closeStandard();
}
BENCHMARK(BM_RecorderTickAndHandOvers)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
