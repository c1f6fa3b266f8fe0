// The mirrored screen's hot paths: decoding a Retina-sized screenshot on the
// worker, handing it to the view on the main thread, painting it into the
// shown rectangle, and the tap geometry.
#include "FrameView.h"
#include "ScreenControlController.h"
#include "ScreenGeometry.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>

namespace {

// A screen-like picture: flat panels, text-like stripes and a gradient.
QByteArray screenPng()
{
    static const QByteArray png = [] {
        QImage img(2880, 1800, QImage::Format_RGB32);
        img.fill(QColor(236, 236, 236));
        QPainter p(&img);
        p.fillRect(0, 0, 2880, 56, QColor(210, 210, 214));
        p.fillRect(0, 56, 520, 1744, QColor(246, 246, 248));
        QLinearGradient g(0, 0, 2880, 1800);
        g.setColorAt(0, QColor(40, 90, 160));
        g.setColorAt(1, QColor(120, 40, 90));
        p.fillRect(1700, 200, 1000, 700, g);
        for (int y = 120; y < 1760; y += 28)
            for (int x = 560; x < 1650; x += 90)
                p.fillRect(x, y, 40 + (x * 7 + y) % 45, 12, QColor(60, 60, 60));
        p.end();
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return out;
    }();
    return png;
}

void BM_DecodeFrame(benchmark::State &state)
{
    const QByteArray png = screenPng();
    for (auto _ : state) {
        QImage img = ScreenControlController::decodeFrame(png);
        benchmark::DoNotOptimize(img);
    }
    state.counters["bytes"] = double(png.size());
}
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The main thread's share of a new frame: the decoded image handed to the
// controller, its change signals, and the shown FrameView marked for repaint.
// Two frames alternate so that every call is a real change.
void BM_ApplyFrame(benchmark::State &state)
{
    const QImage first = ScreenControlController::decodeFrame(screenPng());
    QImage second = first.copy();
    second.fill(Qt::white);
    QQuickWindow window;
    window.resize(1000, 625);
    ScreenControlController controller;
    FrameView view(window.contentItem());
    view.setSize(QSizeF(1000, 625));
    view.setController(&controller);
    window.show();
    QCoreApplication::processEvents();
    controller.applyFrame(first);
    if (controller.frame().constBits() != first.constBits()) {
        state.SkipWithError("the frame was copied");
        return;
    }
    bool odd = false;
    for (auto _ : state) {
        controller.applyFrame(odd ? first : second);
        odd = !odd;
    }
    state.counters["MB"] = double(first.sizeInBytes()) / 1e6;
}
BENCHMARK(BM_ApplyFrame)->Unit(benchmark::kMicrosecond);

void BM_PaintFrame(benchmark::State &state)
{
    const QImage frame = ScreenControlController::decodeFrame(screenPng());
    QImage target(1000, 625, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 1000, 625), frame);
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintFrame)->Unit(benchmark::kMillisecond);

void BM_FittedRect(benchmark::State &state)
{
    double w = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScreenGeometry::fittedRect(w, 700, 1.6));
        w = w == 1000 ? 1001 : 1000;
    }
}
BENCHMARK(BM_FittedRect)->Unit(benchmark::kNanosecond);

void BM_TapFraction(benchmark::State &state)
{
    const QRectF r = ScreenGeometry::fittedRect(1000, 700, 1.6);
    double x = 500;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScreenGeometry::tapFraction(QPointF(x, 350), r));
        x = x == 500 ? 501 : 500;
    }
}
BENCHMARK(BM_TapFraction)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
