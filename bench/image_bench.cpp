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

// The gradient radius follows the width, 2500 at 4000 pixels and 3750 at 6000, so both photo sizes
// get the same kind of background. Nothing is random, so every run encodes the same picture for a
// given format and size.
QByteArray photoBytes(const char *format, int w = 4000, int h = 3000)
{
    // A busy picture, so the encoders have real work to do.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QRadialGradient g(QPointF(w / 2, h / 2), 2500 * w / 4000);
    g.setColorAt(0, QColor(240, 200, 120));
    g.setColorAt(1, QColor(30, 60, 140));
    p.fillRect(image.rect(), g);
    // The strides wrap around the hue circle and the image, which scatters the ellipses: i = 10
    // gives hue 10 and a centre at (1970, 310) in a 4000 × 3000 image.
    for (int i = 0; i < 400; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 180, 220), 3 + i % 7));
        p.drawEllipse(QPointF((i * 997) % w, (i * 631) % h), 40 + i % 200, 30 + i % 150);
    }
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return out;
}

// Encoded once, on the first call. Callers pass it as an argument, so that cost falls before the
// timed loop starts.
const QByteArray &jpeg()
{
    static const QByteArray bytes = photoBytes("JPEG");
    return bytes;
}

// A 6000 × 4000 camera photo stored sideways: EXIF orientation 6 (turn right).
const QByteArray &bigTurnedJpeg()
{
    static const QByteArray bytes = [] {
        QByteArray jpeg = photoBytes("JPEG", 6000, 4000);
        // The explicit lengths matter here and below: the literals contain zero bytes, and without
        // a length QByteArray would stop at the first one.
        QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);            // big-endian header, IFD at 8
        tiff += QByteArray("\0\x01", 2);                         // one entry
        tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);     // orientation, SHORT, count 1
        tiff += QByteArray("\0\x06\0\0", 4);
        tiff += QByteArray(4, '\0');                             // no next IFD
        const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
        // A JPEG segment length counts its own two bytes but not the marker. The TIFF part is 26
        // bytes and the payload 32, so len is 34, written high byte first as 00 22.
        const quint16 len = quint16(payload.size() + 2);
        QByteArray app1("\xFF\xE1", 2);
        app1 += char(len >> 8);
        app1 += char(len & 0xff);
        app1 += payload;
        jpeg.insert(2, app1);  // right after SOI
        return jpeg;
    }();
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
        // The 256 × 192 box has the 4:3 shape of the 4000 × 3000 photo, so keeping the aspect
        // ratio fills it exactly. Only decoding and scaling are timed here, with no encoding
        // afterwards.
        QImage small = full.scaled(256, 192, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(small);
    }
}

void BM_AvatarJpeg_FromJpeg(benchmark::State &state) { avatar(state, jpeg()); }
void BM_AvatarJpeg_From6000x4000Turned(benchmark::State &state) { avatar(state, bigTurnedJpeg()); }
void BM_FullDecodeScale_Jpeg(benchmark::State &state) { fullDecodeAndScale(state, jpeg()); }
void BM_AvatarJpeg_FromPng(benchmark::State &state) { avatar(state, png()); }
void BM_FullDecodeScale_Png(benchmark::State &state) { fullDecodeAndScale(state, png()); }

BENCHMARK(BM_AvatarJpeg_FromJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvatarJpeg_From6000x4000Turned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecodeScale_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvatarJpeg_FromPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecodeScale_Png)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication is constructed, which picks its platform plugin then.
    // The offscreen plugin lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
