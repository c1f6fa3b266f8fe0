// Re-encoding staged pictures before a send: eight 4000 × 3000 JPEGs at the
// compressed choice, one after another on this thread against one encoding per
// picture on the worker pool, the way the compose bar sends them. The parallel
// run reports its time as a ratio of the sequential one ("ratio").
#include "ComposeController.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// A photo-like picture: gradients, shapes and noise, so the encoder has real work.
QByteArray photo(int seed)
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    QRandomGenerator rng(quint32(seed + 1));
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromRgb(rng.generate()));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(rng.bounded(4000), rng.bounded(3000)), rng.bounded(20, 300), rng.bounded(20, 300));
    }
    p.end();
    for (int y = 0; y < img.height(); y += 2) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); x += 3)
            line[x] ^= rng.generate() & 0x0F0F0F;
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 92);
    return out;
}

const QList<QByteArray> &photos()
{
    static const QList<QByteArray> list = [] {
        QList<QByteArray> l;
        for (int i = 0; i < 8; ++i)
            l.append(photo(i));
        return l;
    }();
    return list;
}

double sequentialSeconds = 0;

void BM_EncodeEightSequential(benchmark::State &state)
{
    const auto &list = photos();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const QByteArray &bytes : list)
            benchmark::DoNotOptimize(ComposeController::encodeStaged(bytes, false));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    sequentialSeconds = total / double(state.iterations());
}
BENCHMARK(BM_EncodeEightSequential)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeEightOnThePool(benchmark::State &state)
{
    const auto &list = photos();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QList<QFuture<std::optional<QByteArray>>> running;
        for (const QByteArray &bytes : list)
            running.append(QtConcurrent::run(&ComposeController::encodeStaged, bytes, false));
        for (auto &f : running)
            benchmark::DoNotOptimize(f.result());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double parallel = total / double(state.iterations());
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
    if (sequentialSeconds > 0)
        state.counters["ratio"] = parallel / sequentialSeconds;
}
BENCHMARK(BM_EncodeEightOnThePool)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
