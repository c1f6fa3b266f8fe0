// QR codes of invites: making and rendering the image of a 120-character
// invite, and reading a code out of a 1920 × 1080 PNG screenshot and out of a
// 6000 × 4000 JPEG photo (scaled down while decoding).
#include "util/QrCode.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QString invite120()
{
    QString text = QStringLiteral("k7Hq2xP9-team-invite@https://chat.example.org:8391/");
    while (text.size() < 120)
        text += QLatin1Char('a' + text.size() % 26);
    return text.left(120);
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

// A desktop-like picture with the code at 12 px per module somewhere in it.
QImage scene(int w, int h, int codeSide)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(40, 44, 60));
    g.setColorAt(1, QColor(90, 110, 150));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 60; ++i)
        p.fillRect(QRect((i * 397) % w, (i * 263) % h, 180, 40), QColor::fromHsv((i * 47) % 360, 60, 230));
    const QImage code = pairingQRImage(invite120());
    p.drawImage(QRect(w / 3, h / 5, codeSide, codeSide), code);
    return image;
}

void BM_MakeImage(benchmark::State &state)
{
    const QString text = invite120();
    for (auto _ : state) {
        QImage image = pairingQRImage(text);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_DecodeScreenshotPng(benchmark::State &state)
{
    const QImage code = pairingQRImage(invite120());
    const QByteArray png = encoded(scene(1920, 1080, code.width()), "PNG");
    if (decodeQR(png) != invite120())
        state.SkipWithError("the screenshot does not decode");
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeQR(png));
}

void BM_DecodePhotoJpeg(benchmark::State &state)
{
    const QByteArray jpeg = encoded(scene(6000, 4000, 2600), "JPG", 90);
    if (decodeQR(jpeg) != invite120())
        state.SkipWithError("the photo does not decode");
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeQR(jpeg));
}

} // namespace

BENCHMARK(BM_MakeImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeScreenshotPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePhotoJpeg)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
