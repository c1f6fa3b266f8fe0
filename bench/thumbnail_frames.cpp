// How long a website thumbnail render holds the main thread, run by hand under
// Xvfb (Mesa's software OpenGL) on two cores:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/thumbnail_frames
// A window animates continuously while the app's renderer makes thumbnails of
// three pages of a local chat server's test site, one after another. It
// reports the intervals between swapped frames and the longest gap between
// turns of the main loop (a 1 ms timer) during the renders, against the
// frames of the same window before them.
#include "LocalServer.h"
#include "SiteThumbnailer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Takes the list by value, so sorting leaves the caller's frames in their order. The rank is
// rounded to the nearest index: of 10 values, 0.5 gives int(4.5 + 0.5) = 5, the sixth smallest,
// and 1.0 gives index 9, the longest. An empty list gives 0.
double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5)));
}

// Figures of one measuring phase, in milliseconds; a phase begins by assigning a fresh Watch.
struct Watch {
    QList<double> frames;
    double longestGap = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before the application object exists; Qt WebEngine draws through OpenGL contexts
    // shared with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    QTemporaryDir cache;
    LocalServer server([] {
        LocalServer::Options o;
        o.timeScale = 0;
        return o;
    }());
    // start() returns an error text, empty on success. Port 0 lets the system pick a free one, so
    // the address is read from baseUrl() later.
    if (!server.start(QStringLiteral("127.0.0.1"), 0).isEmpty())
        return 1;

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent spinner(view.engine());
    // The endless rotation keeps the window asking for frames, so the intervals need no update()
    // calls.
    spinner.setData("import QtQuick\nRectangle { width: 800; height: 600; color: \"white\"\n"
                    "Rectangle { x: 350; y: 250; width: 100; height: 100; color: \"steelblue\"\n"
                    "RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } } }",
                    QUrl());
    auto *root = qobject_cast<QQuickItem *>(spinner.create());
    root->setParentItem(view.contentItem());
    view.resize(800, 600);
    view.show();

    Watch watch;
    QElapsedTimer frameClock, loopClock;
    frameClock.start();
    loopClock.start();
    // -1 means no earlier frame: the next swap only sets the starting point and adds no interval.
    qint64 lastFrame = -1;
    // With a threaded render loop the signal comes from the render thread; the view as context
    // queues the lambda to the main thread. The time is taken there, so a blocked main loop shows
    // up in the intervals too.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const qint64 t = frameClock.nsecsElapsed();
        if (lastFrame >= 0)
            watch.frames.append(double(t - lastFrame) / 1e6);
        lastFrame = t;
    });
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    qint64 lastTick = 0;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 t = loopClock.nsecsElapsed();
        // The gap includes the timer's own 1 ms: an idle loop reads about 1, a 40 ms block about
        // 40.
        watch.longestGap = std::max(watch.longestGap, double(t - lastTick) / 1e6);
        lastTick = t;
    });
    ticker.start(1);

    const auto run = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    const auto report = [&](const char *what) {
        std::printf("%s: %lld frames, median %.1f ms, 95th percentile %.1f ms, longest %.1f ms; longest main-loop gap %.1f ms\n",
                    what, qlonglong(watch.frames.size()), percentile(watch.frames, 0.5), percentile(watch.frames, 0.95),
                    percentile(watch.frames, 1.0), watch.longestGap);
        watch = Watch{};
        // Restarts the tick clock so the time spent printing is not counted as a gap in the next
        // phase.
        lastTick = loopClock.nsecsElapsed();
        lastFrame = -1;
    };

    run(1500);
    // Drops the start-up frames of the first 1.5 seconds from the baseline.
    watch = Watch{};
    lastTick = loopClock.nsecsElapsed();
    run(3000);
    report("before (animation only)");

    SiteThumbnailer &thumbs = SiteThumbnailer::shared();
    thumbs.setCacheDir(cache.path());
    thumbs.setHost(view.engine(), root);
    const QString base = server.baseUrl().toString() + QStringLiteral("preview-site/");
    int done = 0;
    const auto render = [&](std::initializer_list<const char *> pages, const char *what) {
        QElapsedTimer total;
        total.start();
        // done keeps counting across calls, so the target is relative: the second call waits for 1
        // + 3 = 4.
        const int target = done + int(pages.size());
        for (const char *page : pages) {
            // Encoding turns each slash into %2F, which keeps the page address one piece ahead of
            // the size parameters.
            const QString id = QString::fromLatin1(QUrl::toPercentEncoding(base + QLatin1String(page)))
                               + QStringLiteral("?w=1280&h=800&cb=1");
            thumbs.request(id, [&done](const QImage &) { ++done; });
        }
        while (done < target && total.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("%d thumbnail(s) in %.1f s\n", int(pages.size()), double(total.elapsed()) / 1000);
        report(what);
    };
    render({"p1.html"}, "first render (loads the web engine)");
    run(1000);
    // Discards the second of animation since the last report, along with any work left over from
    // the first load.
    watch = Watch{};
    lastTick = loopClock.nsecsElapsed();
    render({"long.html", "p2.html", "viewport.html"}, "three further renders");
    // Detaches the shared thumbnailer while the view's engine and root item still exist; both go
    // when main() returns.
    thumbs.setHost(nullptr, nullptr);
    // One page plus three: a render that timed out leaves done below 4 and fails the run.
    return done == 4 ? 0 : 1;
}
