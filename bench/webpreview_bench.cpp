// The website preview's hot paths: the feedback message for many remarks, the
// renumber call for many pins, and the snapshot's JPEG encoding (its worker's
// share; the window's thread only hands the picture over).
#include "FeedbackModel.h"
#include "PageCalls.h"
#include "WebController.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// Each item has its own id but shares the URL, selector and remark. Item 5 has the id ending in
// _5_15 and the position 0.615, 0.3125. The two factors cycle at 8 and 16, which keeps both
// fractions below 1.
QList<WebFeedbackItem> remarks(int n)
{
    QList<WebFeedbackItem> out;
    const QString url = QStringLiteral("http://127.0.0.1:8080/preview-site/") + QString(164, QLatin1Char('a'))
                        + QStringLiteral(".html");
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("p1700000000000_%1_%2").arg(i).arg(i * 3), url,
                    QStringLiteral("button.btn.primary"), QString(80, QLatin1Char('s')), 0.123 * (i % 8),
                    0.0625 * (i % 16), QStringLiteral("Le bouton est trop petit sur cette page")});
    return out;
}

void BM_messageText200(benchmark::State &state)
{
    // Built outside the loop, so only the making of the message is timed.
    const auto items = remarks(200);
    qsizetype size = 0;
    for (auto _ : state) {
        const QString text = FeedbackModel::messageText(QStringLiteral("Boutique"), items);
        size = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["chars"] = double(size);
}
BENCHMARK(BM_messageText200)->Unit(benchmark::kMicrosecond);

void BM_renumber200(benchmark::State &state)
{
    // Collected beforehand, so the loop times the call text alone.
    QStringList ids;
    for (const auto &item : remarks(200))
        ids << item.id;
    for (auto _ : state) {
        const QString text = PageCalls::renumber(ids);
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_renumber200)->Unit(benchmark::kMicrosecond);

// A screen-like 1920 × 1080 picture: flat areas, text and a few images.
QImage screenPicture()
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before painting.
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 1920, 80, QColor(40, 60, 120));
    // Twelve blocks in rows of four: block 7 sits in column 3, row 1, at 1430, 440. The last one
    // ends at 1830, 940, inside the picture.
    for (int i = 0; i < 12; ++i)
        p.fillRect(80 + (i % 4) * 450, 140 + (i / 4) * 300, 400, 200, QColor::fromHsv((i * 29) % 360, 120, 230));
    p.setPen(Qt::black);
    // 45 lines, at y = 100 to 1068, drawn over the blocks.
    for (int y = 100; y < 1080; y += 22)
        p.drawText(40, y, QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit %1").arg(y));
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

void BM_snapshotJpeg1080p(benchmark::State &state)
{
    // Drawn once, ahead of the timed loop. Drawing text needs the QGuiApplication that main()
    // creates.
    const QImage image = screenPicture();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray jpeg = WebController::encodeJpeg(image);
        size = jpeg.size();
        benchmark::DoNotOptimize(jpeg.constData());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_snapshotJpeg1080p)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QGuiApplication, which picks its platform when constructed. With
    // "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
