// Avatar JPEGs from large photos: makeAvatarJPEG (one reduced decode) against
// decoding the full image and scaling it with QImage::scaled.
#include "util/ImageShared.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

namespace {

QByteArray photoBytes(const char *format)
{
    // A busy 4000 × 3000 picture, so the encoders have real work to do.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QRadialGradient g(QPointF(2000, 1500), 2500);
    g.setColorAt(0, QColor(240, 200, 120));
    g.setColorAt(1, QColor(30, 60, 140));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 400; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 180, 220), 3 + i % 7));
        p.drawEllipse(QPointF((i * 997) % 4000, (i * 631) % 3000), 40 + i % 200, 30 + i % 150);
    }
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return out;
}

const QByteArray &jpeg()
{
    static const QByteArray bytes = photoBytes("JPEG");
    return bytes;
}

const QByteArray &png()
{
    static const QByteArray bytes = photoBytes("PNG");
    return bytes;
}

void avatar(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        auto out = makeAvatarJPEG(bytes, 256, 0.8);
        benchmark::DoNotOptimize(out);
    }
}

void fullDecodeAndScale(benchmark::State &state, const QByteArray &bytes)
{
    for (auto _ : state) {
        QImage full = QImage::fromData(bytes);
        QImage small = full.scaled(256, 192, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(small);
    }
}

void BM_AvatarJpeg_FromJpeg(benchmark::State &state) { avatar(state, jpeg()); }
void BM_FullDecodeScale_Jpeg(benchmark::State &state) { fullDecodeAndScale(state, jpeg()); }
void BM_AvatarJpeg_FromPng(benchmark::State &state) { avatar(state, png()); }
void BM_FullDecodeScale_Png(benchmark::State &state) { fullDecodeAndScale(state, png()); }

BENCHMARK(BM_AvatarJpeg_FromJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecodeScale_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvatarJpeg_FromPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecodeScale_Png)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
