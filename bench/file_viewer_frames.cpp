// Frame times of the host file viewer, run by hand (offscreen, software backend):
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/file_viewer_frames
// The real FileViewerView.qml at 700 × 600 over a real Store and the local chat
// server. The viewer is fed eight 64 KiB chunks of source text as the chunk loop
// appends them; for each it reports the main-thread time of the text change
// (target: at most 150 ms) and of the frame after it (target: at most 250 ms).
// With the 512 KiB shown, it scrolls one step per frame and reports the median
// frame (target: at most 16.7 ms).
#include "HostTestKit.h"
#include "IconProvider.h"
#include "StoreForeign.h"

#include "FileSaver.h"
#include "FileViewerModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>

#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_NewChatPlugin)

namespace {

QString chunkOfSource(int index)
{
    QString out;
    for (int line = 0; out.size() < 65536; ++line)
        out += QStringLiteral("    const total%1_%2 = items.filter(i => i.visible).reduce((a, b) => a + b.price, 0); // %3\n")
                   .arg(index)
                   .arg(line)
                   .arg(line * 31 % 977);
    out.truncate(65536);
    return out;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    HostTest::Primary p;
    // The host never answers, so the viewer keeps reading while the bench feeds it.
    Timing::instance().ccReplyPolls = 1'000'000;
    p.server->setRunnerSwitch({.op = "readfile", .mode = "never"});
    StoreForeign::setInstance(p.store.get());
    FileSaver saver;
    saver.setStore(p.store.get());

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(700, 600);
    view.setInitialProperties({{"chatId", p.W}, {"saver", QVariant::fromValue(&saver)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Velloran/NewChat/FileViewerView.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto &e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.rootObject()->setProperty("name", QStringLiteral("app.js"));
    view.show();
    auto *vm = view.rootObject()->property("model").value<FileViewerModel *>();
    view.grabWindow();

    std::printf("file viewer, eight 64 KiB chunks (machine shared with other builds):\n");
    QElapsedTimer clock;
    for (int i = 0; i < 8; ++i) {
        const QString chunk = chunkOfSource(i);
        clock.start();
        vm->appendText(chunk);
        const qint64 change = clock.nsecsElapsed();
        clock.start();
        view.grabWindow();
        const qint64 frame = clock.nsecsElapsed();
        std::printf("  chunk %d: text change %.1f ms (target 150), next frame %.1f ms (target 250)\n", i + 1,
                    ms(change), ms(frame));
    }

    auto *scroller = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("textScroller"));
    QList<double> frames;
    const double maxY = scroller->property("contentHeight").toDouble() - scroller->height();
    for (int step = 0; step < 300; ++step) {
        scroller->setProperty("contentY", std::min(maxY, step * 40.0));
        clock.start();
        view.grabWindow();
        frames << ms(clock.nsecsElapsed());
    }
    std::printf("  scrolling 512 KiB: median frame %.2f ms (target 16.7), longest %.2f ms\n", median(frames),
                *std::max_element(frames.cbegin(), frames.cend()));
    StoreForeign::setInstance(nullptr);
    return 0;
}
