// Frame times of the conversation screen, run by hand under Xvfb with software
// (Mesa) rendering on two cores:
//   taskset -c 0,1 xvfb-run -s "-screen 0 1280x1024x24" build/bench/timeline_frames
// The real ChatView.qml at 1000 × 700 over a real Store. It first opens a
// conversation of 500 loaded messages and reports the time until its first
// frame (target: at most 150 ms), then opens one of 2,000 mixed messages over 30
// days and scrolls it newest → oldest → newest, one step per frame, and reports
// the median and 95th percentile of the intervals between swapped frames
// (targets: 16.7 ms and 33 ms).
#include "api/SecretStore.h"
#include "IconProvider.h"
#include "StoreForeign.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ChatPlugin)

namespace {

constexpr qint64 kDayMs = 86'400'000;

User user(qint64 id, const QString &name) { return User{id, name, {}, {}, {}, {}, {}, {}}; }

// `n` messages of four people over 30 days ending now: short and long texts,
// some over several lines, a system note now and then.
QList<Message> mixed(qint64 chatId, qint64 firstId, int n)
{
    static const QStringList names{QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cleo"),
                                   QStringLiteral("dan")};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<Message> out;
    for (int i = 0; i < n; ++i) {
        Message m;
        m.id = firstId + i;
        m.chatId = chatId;
        m.senderId = 1 + (i * 7 / 3) % 4;
        m.senderName = names.at(int(m.senderId - 1));
        m.createdAt = now - 30 * kDayMs + (qint64(i) * 30 * kDayMs) / n;
        switch (i % 9) {
        case 0:
            m.text = QStringLiteral("ok");
            break;
        case 3:
            m.text = QStringLiteral("A longer message that wraps over a few lines of the column, with a link "
                                    "https://example.com/docs/page and some more words to fill it out nicely.");
            break;
        case 5:
            m.text = QStringLiteral("line one\nline two\nline three");
            break;
        case 8:
            m.text = (i % 27 == 8) ? QStringLiteral("\x02" "CCSYSbob joined the conversation")
                                   : QStringLiteral("sounds good, see you then");
            break;
        default:
            m.text = QStringLiteral("message %1").arg(i);
        }
        out.append(m);
    }
    return out;
}

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5)));
}

std::unique_ptr<QQuickView> makeView(qint64 chatId)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(1000, 700);
    view->setInitialProperties({{QStringLiteral("chatId"), chatId}, {QStringLiteral("title"), QString()}});
    return view;
}

QQuickItem *findItem(QObject *root, const QString &name)
{
    return root ? root->findChild<QQuickItem *>(name) : nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.qml.*=false"));
    QTemporaryDir dir;
    Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
    Store store(SecretStore::sessionOnly());
    QCoreApplication::processEvents();
    store.setMe(user(1, QStringLiteral("ann")));
    ChatSummary small, large;
    small.id = 500;
    small.kind = QStringLiteral("group");
    small.title = QStringLiteral("Five hundred");
    large = small;
    large.id = 2000;
    large.title = QStringLiteral("Two thousand");
    small.members = large.members = {user(1, QStringLiteral("ann")), user(2, QStringLiteral("bob")),
                                     user(3, QStringLiteral("cleo")), user(4, QStringLiteral("dan"))};
    store.setChats({small, large});
    store.setMessages({{small.id, mixed(small.id, 1, 500)}, {large.id, mixed(large.id, 10'000, 2000)}});
    StoreForeign::setInstance(&store);

    // Opening: from loading the screen to its first swapped frame; the first
    // time with a cold engine, then again as a later selection.
    const auto open = [&](const char *what) {
        auto view = makeView(small.id);
        QElapsedTimer clock;
        bool shown = false;
        // Frames are swapped on the render thread: the view as context drops
        // what is still queued once it is gone.
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
            if (!shown) {
                shown = true;
                std::printf("open 500 messages (%s): first frame after %.1f ms (target 150 ms)\n", what,
                            double(clock.nsecsElapsed()) / 1e6);
            }
        });
        clock.start();
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        view->show();
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    open("cold engine");
    // Scrolling: one step per frame, newest → oldest → newest.
    auto view = makeView(large.id);
    view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
    view->show();
    QQuickItem *list = findItem(view->rootObject(), QStringLiteral("timelineList"));
    if (!list) {
        std::fprintf(stderr, "timeline_frames: no timeline\n");
        return 1;
    }
    // Let the opening settle before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    constexpr double step = 60;  // px per frame: 3,600 px/s at 60 frames a second
    bool up = true;
    bool done = false;
    QList<double> intervals;
    QElapsedTimer frameClock;
    frameClock.start();
    qint64 last = -1;
    QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
        const qint64 t = frameClock.nsecsElapsed();
        if (last >= 0)
            intervals.append(double(t - last) / 1e6);
        last = t;
        QMetaObject::invokeMethod(
            view.get(),
            [&] {
                if (done)
                    return;
                if (up) {
                    if (list->property("atYBeginning").toBool()) {
                        up = false;
                    } else {
                        list->setProperty("contentY", list->property("contentY").toReal() - step);
                    }
                } else {
                    if (list->property("atYEnd").toBool())
                        done = true;
                    else
                        list->setProperty("contentY", list->property("contentY").toReal() + step);
                }
            },
            Qt::QueuedConnection);
    });
    view->update();
    QElapsedTimer limit;
    limit.start();
    while (!done && limit.elapsed() < 300'000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        view->update();
    }
    std::printf("scroll 2,000 messages: %lld frames, median %.1f ms (target 16.7), 95th percentile %.1f ms "
                "(target 33)%s\n",
                qlonglong(intervals.size()), percentile(intervals, 0.5), percentile(intervals, 0.95),
                done ? "" : " — stopped before the end");
    view.reset();
    open("warm engine");
    StoreForeign::setInstance(nullptr);
    return 0;
}
