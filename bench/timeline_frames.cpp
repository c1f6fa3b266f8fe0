// Frame times of the conversation screen, run by hand under Xvfb with software
// (Mesa) rendering on two cores:
//   taskset -c 0,1 xvfb-run -s "-screen 0 1280x1024x24" build/bench/timeline_frames [--open-only] [--rounds N]
// The real ChatView.qml with the real bubbles at 1000 × 700 over a real Store and
// the local chat server (in process, for the pictures). It first opens a
// conversation of 500 loaded messages and reports the time until its first frame
// (target: at most 150 ms; again at the end as a later selection in the same
// window, as the app opens one, in a new window with an engine of its own, and in
// a new window whose screen the engine of an already drawn one builds; each with the
// time the screen took to build before the window drew it), then opens an agent session of 2,000 mixed messages
// over 30 days from three senders (60 % plain text of 20–600 characters, 10 % with
// tables, 15 % with code spans, mentions and links, 5 % pictures over 40 URLs of the
// local server, 10 % agent replies with markers; the newest prompts carry run
// badges) and scrolls it newest → oldest → newest twice, one step per frame. It
// reports the median, 95th and 99th percentile and the longest of the intervals
// between swapped frames (targets: 95th percentile 16.7 ms, longest 25 ms), with the
// time each scroll step took on the main thread, and the resident memory the two
// scrolls add, read after a garbage collection (target: at most 20 MB besides the
// picture cache, which is reported apart). Last, two floors of the machine in the
// same run: a plain new window's first frame, and a yardstick, the same scroll over
// a plain list of wrapped texts in rounded rectangles, as many rows as the
// timeline has and as far to scroll.
// "--probe-raster": no scroll; the same frame redrawn 20 times at every 40th row,
// to tell whether some content costs more to draw than the rest.
// "--first-opening": only the first conversation of a process as the app opens
// it, in a window that has already drawn (a title text, as the list's), after a
// second of idle time, then three later selections in the same window. With
// "--prebuild-types" the screen's types are loaded in the background during
// that second (an asynchronous QQmlComponent of ChatView.qml, kept), to tell
// what of the first opening is type loading; with "--prebuild-instance" another
// conversation's screen is built and drawn hidden first; with "--warm-up" the
// app's own warm-up (ChatWarmUp, as the detail area runs it: a stand-in screen
// made once its types have loaded in the background, synchronised into one
// frame unseen, deleted) runs first. Run them alternately in fresh processes.
#include "api/RemoteImageStore.h"
#include "api/SecretStore.h"
#include "chat/ChatWarmUp.h"
#include "IconProvider.h"
#include "ImageFixtures.h"
#include "LocalServer.h"
#include "StoreForeign.h"
#include "VoiceRecording.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRandomGenerator>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <numeric>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ChatPlugin)

namespace {

// Blocks until the next event, so the main thread sleeps between frames as the
// app's does: processEvents() with a time limit never waits, it spins. The tick
// started in main() wakes it at least every 50 ms.
void waitForEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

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

QPointer<QQmlEngine> benchEngine;
QQmlEngine *qmlEngineForBench() { return benchEngine; }

// Plain words up to `length` characters, now and then a line break.
QString words(QRandomGenerator &rng, int length)
{
    static const QStringList pool{
        QStringLiteral("the"),     QStringLiteral("build"),   QStringLiteral("passed"),  QStringLiteral("after"),
        QStringLiteral("we"),      QStringLiteral("moved"),   QStringLiteral("release"), QStringLiteral("notes"),
        QStringLiteral("into"),    QStringLiteral("folder"),  QStringLiteral("tomorrow"), QStringLiteral("review"),
        QStringLiteral("looks"),   QStringLiteral("fine"),    QStringLiteral("server"),  QStringLiteral("crash"),
        QStringLiteral("fixed"),   QStringLiteral("déjà"),    QStringLiteral("über"),    QStringLiteral("schön"),
        QStringLiteral("and"),     QStringLiteral("then"),    QStringLiteral("some"),    QStringLiteral("more")};
    QString t;
    while (t.size() < length) {
        if (!t.isEmpty())
            t += rng.bounded(14) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
        t += pool.at(int(rng.bounded(int(pool.size()))));
    }
    return t.left(length);
}

// `n` messages of an agent session over 30 days ending now: ann (1) prompting,
// the agent user "Claude Code" (6) and the session bot proj-bot (7) answering.
QList<Message> session(qint64 chatId, qint64 firstId, int n, const QStringList &pictures)
{
    QRandomGenerator rng(2000);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    static const QStringList names{QString(), QStringLiteral("ann"), QString(), QString(), QString(), QString(),
                                   QStringLiteral("Claude Code"), QStringLiteral("proj-bot")};
    QList<Message> out;
    qint64 lastPrompt = 0;
    for (int i = 0; i < n; ++i) {
        Message m;
        m.id = firstId + i;
        m.chatId = chatId;
        m.createdAt = now - 30 * kDayMs + (qint64(i) * 30 * kDayMs) / n;
        const int kind = i % 20;
        m.senderId = kind >= 18 ? 7 : (i % 3 == 0 ? 6 : 1);
        if (kind < 12) {
            m.text = words(rng, 20 + int(rng.bounded(581)));
        } else if (kind < 14) {
            m.text = words(rng, 40) + QStringLiteral(":\n\n| Suite | Passed | Failed | Time |\n|:---|---:|---:|:-:|\n")
                + QStringLiteral("| unit | %1 | 0 | 3 s |\n| integration | 120 | %2 | 41 s |\n| ui | 64 | 0 | 22 s |\n\n")
                      .arg(rng.bounded(500))
                      .arg(rng.bounded(3))
                + words(rng, 30);
        } else if (kind < 17) {
            m.text = QStringLiteral("Hi @ann and @proj-bot: run `make test -j%1` then `scripts/deploy --prod`, "
                                    "see https://ci.example.com/runs/%2 and www.Example.org/Notes. ")
                         .arg(rng.bounded(8) + 1)
                         .arg(m.id)
                + words(rng, 60 + int(rng.bounded(200)));
        } else if (kind == 17) {
            MediaInfo pic;
            pic.kind = QStringLiteral("image");
            pic.url = pictures.at(int((i / 20) % pictures.size()));
            pic.width = 400 + 40 * ((i / 20) % 10);
            pic.height = 300 + 30 * ((i / 20) % 7);
            m.media = pic;
            if (i % 40 == 17)
                m.text = words(rng, 30);
        } else {
            m.text = words(rng, 80 + int(rng.bounded(300)))
                + QStringLiteral("\n\x02" "CCFOR=%1\n\x02" "CCTOK=%2,0,0").arg(lastPrompt).arg(1000 + i * 50);
        }
        m.senderName = names.at(int(m.senderId));
        if (m.senderId == 1)
            lastPrompt = m.id;
        out.append(m);
    }
    // The newest end: one prompt being answered (its working bubble), two queued after it.
    const qint64 base = firstId + n;
    auto prompt = [&](qint64 id, const QString &text) {
        Message m;
        m.id = id;
        m.chatId = chatId;
        m.senderId = 1;
        m.senderName = QStringLiteral("ann");
        m.createdAt = now - 60'000 + (id - base) * 1000;
        m.text = text;
        return m;
    };
    out.append(prompt(base, QStringLiteral("Please fix the failing integration test and deploy")));
    Message working = prompt(base + 1, QStringLiteral("💭 Claude is working…\nreading the test\n\x02" "CCMSG=%1").arg(base));
    working.senderId = 7;
    working.senderName = QStringLiteral("proj-bot");
    out.append(working);
    out.append(prompt(base + 2, QStringLiteral("Then bump the version\nand write the release notes\nfor the "
                                               "three platforms\nwith the changes since last week")));
    out.append(prompt(base + 3, QStringLiteral("\x02" "CCNOWurgent: tell me when it is live")));
    return out;
}

qint64 residentBytes()
{
    // The memory in use: what the QML engine and deferred deletes would free is freed first.
    if (QQmlEngine *engine = qmlEngineForBench())
        engine->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> f = statm.readAll().split(' ');
    return f.size() > 1 ? f.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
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
    QTimer tick;
    tick.start(50);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.qml.*=false"));
    QTemporaryDir dir;
    Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
    // The pictures come from the local chat server over loopback.
    LocalServer server;
    if (const QString error = server.start(QStringLiteral("127.0.0.1"), 0); !error.isEmpty()) {
        std::fprintf(stderr, "timeline_frames: local server: %s\n", qPrintable(error));
        return 1;
    }
    QStringList pictures;
    for (int i = 0; i < 40; ++i) {
        const QString path = server.addMedia(
            ImageFixtures::encoded(ImageFixtures::filled(400 + 40 * (i % 10), 300 + 30 * (i % 7),
                                                         QColor::fromHsv((i * 37) % 360, 140, 200)),
                                   "PNG"),
            QStringLiteral("png"));
        pictures << server.baseUrl().resolved(QUrl(path)).toString();
    }
    Store store(SecretStore::sessionOnly());
    QCoreApplication::processEvents();
    store.setMe(user(1, QStringLiteral("ann")));
    store.setAgentId(6);
    store.setBotIds({7});
    ChatSummary small, large;
    small.id = 500;
    small.kind = QStringLiteral("group");
    small.title = QStringLiteral("Five hundred");
    small.members = {user(1, QStringLiteral("ann")), user(2, QStringLiteral("bob")), user(3, QStringLiteral("cleo")),
                     user(4, QStringLiteral("dan"))};
    large.id = 2000;
    large.kind = QStringLiteral("direct");
    large.title = QStringLiteral("proj-bot");
    large.members = {user(1, QStringLiteral("ann")), user(6, QStringLiteral("Claude Code")),
                     user(7, QStringLiteral("proj-bot"))};
    store.setChats({small, large});
    store.setMessages({{small.id, mixed(small.id, 1, 500)}, {large.id, session(large.id, 10'000, 2000, pictures)}});
    StoreForeign::setInstance(&store);
    VoiceRecording voice(static_cast<QObject *>(nullptr));
    VoiceRecording::setInstance(&voice);

    if (QCoreApplication::arguments().contains(QStringLiteral("--first-opening"))) {
        const bool prebuild = QCoreApplication::arguments().contains(QStringLiteral("--prebuild-types"));
        auto view = makeView(small.id);
        // The view deletes this component when the conversation screen replaces it.
        auto *drawn = new QQmlComponent(view->engine());
        drawn->setData("import QtQuick\nRectangle { color: \"white\"; Text { x: 12; y: 30; text: \"Projects\"; "
                      "font.pixelSize: 20; font.bold: true } Text { x: 12; y: 70; text: \"Group 1\" } "
                      "Item { objectName: \"warmHost\" } }",
                      QUrl());
        view->setContent(QUrl(), drawn, drawn->create());
        bool drew = false;
        const auto first = QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] { drew = true; });
        view->show();
        while (!drew)
            waitForEvents();
        QObject::disconnect(first);
        QElapsedTimer idle;
        idle.start();
        // "--prebuild-instance": another conversation's screen built and drawn once beneath
        // the window's content (z -1 under an opaque root), then deleted: what an off-screen
        // instance would warm besides the types.
        if (QCoreApplication::arguments().contains(QStringLiteral("--prebuild-instance"))) {
            QQmlComponent warm(view->engine(), QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
            auto *item = qobject_cast<QQuickItem *>(warm.createWithInitialProperties(
                {{QStringLiteral("chatId"), large.id}, {QStringLiteral("title"), QString()}}));
            if (item) {
                item->setParentItem(view->rootObject());
                item->setZ(-1);
                item->setSize(QSizeF(1000, 700));
                QElapsedTimer shown;
                shown.start();
                while (shown.elapsed() < 1000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                delete item;
            }
        }
        const bool warmUp = QCoreApplication::arguments().contains(QStringLiteral("--warm-up"));
        if (warmUp) {
            ChatWarmUp warm;
            warm.setHost(view->rootObject()->findChild<QQuickItem *>(QStringLiteral("warmHost")));
            QElapsedTimer took, turn;
            took.start();
            warm.start();
            // The longest turn of the event loop: how long the warm-up keeps the window from a frame.
            qint64 longest = 0;
            while (!warm.done()) {
                turn.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                longest = std::max(longest, turn.nsecsElapsed());
            }
            std::printf("warm-up done after %.1f ms, longest turn %.1f ms\n", double(took.nsecsElapsed()) / 1e6,
                        double(longest) / 1e6);
        }
        QQmlComponent *types = prebuild ? new QQmlComponent(view->engine(), QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")),
                                                            QQmlComponent::Asynchronous, view.get())
                                        : nullptr;
        while (idle.elapsed() < 1000 || (types && types->isLoading()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < 4; ++i) {
            QElapsedTimer clock;
            bool shown = false;
            double built = 0;
            const auto swapped = QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
                if (!shown) {
                    shown = true;
                    std::printf("open 500 messages (%s, %s): first frame after %.1f ms (target %s; the screen "
                                "built in %.1f ms)\n",
                                i == 0 ? "first in a drawn window" : "later selection, same window",
                                QCoreApplication::arguments().contains(QStringLiteral("--prebuild-instance"))
                                    ? "instance prebuilt"
                                    : warmUp ? "app warm-up" : prebuild ? "types prebuilt" : "no prebuild",
                                double(clock.nsecsElapsed()) / 1e6, i == 0 ? "120 ms" : "under 40 ms", built);
                }
            });
            view->setInitialProperties({{QStringLiteral("chatId"), small.id}, {QStringLiteral("title"), QString()}});
            clock.start();
            view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
            built = double(clock.nsecsElapsed()) / 1e6;
            while (!shown)
                waitForEvents();
            QObject::disconnect(swapped);
            view->setSource(QUrl());
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        view.reset();
        VoiceRecording::setInstance(nullptr);
        StoreForeign::setInstance(nullptr);
        return 0;
    }

    // Opening: from loading the screen to its first swapped frame; the first
    // time with a cold engine, then again as a later selection.
    const auto open = [&](const char *what) {
        auto view = makeView(small.id);
        QElapsedTimer clock;
        bool shown = false;
        // Frames are swapped on the render thread: the view as context drops
        // what is still queued once it is gone.
        double built = 0;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
            if (!shown) {
                shown = true;
                std::printf("open 500 messages (%s): first frame after %.1f ms (target 150 ms; "
                            "the screen built in %.1f ms)\n",
                            what, double(clock.nsecsElapsed()) / 1e6, built);
            }
        });
        clock.start();
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        built = double(clock.nsecsElapsed()) / 1e6;
        view->show();
        while (!shown)
            waitForEvents();
    };
    // A new window as an app with one engine opens it: the engine that already
    // showed the screen in one window builds it for a second window of its own.
    const auto openSameEngine = [&] {
        auto first = makeView(small.id);
        bool drew = false;
        QObject::connect(first.get(), &QQuickWindow::frameSwapped, first.get(), [&] { drew = true; });
        first->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        first->show();
        while (!drew)
            waitForEvents();
        QQuickWindow second;
        second.resize(1000, 700);
        bool shown = false;
        QElapsedTimer clock;
        double built = 0;
        QObject::connect(&second, &QQuickWindow::frameSwapped, &second, [&] {
            if (!shown) {
                shown = true;
                std::printf("open 500 messages (same engine, new window): first frame after %.1f ms (target 120 ms; "
                            "the screen built in %.1f ms)\n",
                            double(clock.nsecsElapsed()) / 1e6, built);
            }
        });
        clock.start();
        QQmlComponent component(first->engine(), QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        std::unique_ptr<QObject> screen(component.beginCreate(first->engine()->rootContext()));
        auto *item = qobject_cast<QQuickItem *>(screen.get());
        if (!item) {
            std::fprintf(stderr, "timeline_frames: %s\n", qPrintable(component.errorString()));
            return;
        }
        component.setInitialProperties(item, {{QStringLiteral("chatId"), small.id}, {QStringLiteral("title"), QString()}});
        item->setParentItem(second.contentItem());
        item->setSize(QSizeF(1000, 700));
        component.completeCreate();
        built = double(clock.nsecsElapsed()) / 1e6;
        second.show();
        while (!shown)
            waitForEvents();
        screen.reset();
    };
    open("cold engine");
    // "--open-only": the openings alone, the later one ten times (for profiling them).
    if (QCoreApplication::arguments().contains(QStringLiteral("--open-only"))) {
        for (int i = 0; i < 10; ++i)
            open("warm engine");
        for (int i = 0; i < 3; ++i)
            openSameEngine();
        VoiceRecording::setInstance(nullptr);
        StoreForeign::setInstance(nullptr);
        return 0;
    }
    // Scrolling: one step per frame, newest → oldest → newest, twice.
    auto view = makeView(large.id);
    // "--probe-raster": hold still at positions across the list and redraw the
    // same frame 20 times each, to tell which content costs the most to draw.
    if (QCoreApplication::arguments().contains(QStringLiteral("--probe-raster"))) {
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        view->show();
        benchEngine = view->engine();
        QQuickItem *list = findItem(view->rootObject(), QStringLiteral("timelineList"));
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        struct Probe {
            double y;
            double median;
        };
        QList<Probe> probes;
        // Redraws are counted only while `counting`; a frame queued after a probe is ignored.
        QList<double> iv;
        qint64 last = -1;
        bool counting = false;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
            if (!counting)
                return;
            const qint64 t = clock.nsecsElapsed();
            if (last >= 0)
                iv.append(double(t - last) / 1e6);
            last = t;
            QMetaObject::invokeMethod(view.get(), [&] { view->update(); }, Qt::QueuedConnection);
        });
        const int rows = list->property("count").toInt();
        for (int row = 0; row < rows; row += 40) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
            const double y = list->property("contentY").toReal();
            QElapsedTimer here;
            here.start();
            while (here.elapsed() < 150)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            iv.clear();
            last = -1;
            counting = true;
            view->update();
            while (iv.size() < 20)
                waitForEvents();
            counting = false;
            probes.append({y, percentile(iv, 0.5)});
            std::printf("probe row %d (y %.0f): median redraw %.1f ms\n", row, y, probes.last().median);
        }
        std::sort(probes.begin(), probes.end(), [](const Probe &a, const Probe &b) { return a.median < b.median; });
        std::printf("redraw medians over %lld positions: fastest %.1f ms, median %.1f ms, slowest %.1f ms (y %.0f)\n",
                    qlonglong(probes.size()), probes.first().median, probes.at(probes.size() / 2).median,
                    probes.last().median, probes.last().y);
        view.reset();
        VoiceRecording::setInstance(nullptr);
        StoreForeign::setInstance(nullptr);
        return 0;
    }
    view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
    view->show();
    benchEngine = view->engine();
    QQuickItem *list = findItem(view->rootObject(), QStringLiteral("timelineList"));
    if (!list) {
        std::fprintf(stderr, "timeline_frames: no timeline\n");
        return 1;
    }
    // Let the opening settle before measuring, then start from the newest end (the
    // screen may have opened elsewhere, as at a first unread message), as the yardstick does.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle.restart();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    constexpr double step = 60;  // px per frame: 3,600 px/s at 60 frames a second
    // "--rounds N": N rounds instead of two (a shorter run for alternating comparisons).
    const int kRounds = [] {
        const QStringList args = QCoreApplication::arguments();
        const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
        return at >= 0 && at + 1 < args.size() ? std::max(1, args.at(at + 1).toInt()) : 2;
    }();
    // The rows and the distance of one pass (newest end to oldest), which the yardstick
    // matches: the steps it took (contentY itself shifts as the view learns its rows' heights).
    const int timelineRows = list->property("count").toInt();
    double timelinePass = 0;
    int round = 0;
    bool up = true;
    bool done = false;
    QList<double> intervals;
    // Where each interval ended: the scroll round, the direction and the view's position.
    struct Where {
        int round;
        bool up;
        double contentY;
        double stepMs; // the scroll step before it on the main thread (rows made and laid out)
    };
    double lastStepMs = 0;
    QList<Where> where;
    QList<qint64> resident{residentBytes()};
    QList<qint64> pictureCache{RemoteImageStore::shared().cost()};
    QElapsedTimer frameClock;
    frameClock.start();
    qint64 last = -1;
    QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
        const qint64 t = frameClock.nsecsElapsed();
        if (done)
            return;  // the timeline may be gone
        if (last >= 0) {
            intervals.append(double(t - last) / 1e6);
            where.append({round + 1, up, list->property("contentY").toReal(), lastStepMs});
        }
        last = t;
        QMetaObject::invokeMethod(
            view.get(),
            [&] {
                if (done)
                    return;
                QElapsedTimer stepClock;
                stepClock.start();
                const auto stepDone = qScopeGuard([&] { lastStepMs = double(stepClock.nsecsElapsed()) / 1e6; });
                if (up) {
                    if (list->property("atYBeginning").toBool()) {
                        up = false;
                    } else {
                        list->setProperty("contentY", list->property("contentY").toReal() - step);
                        if (round == 0)
                            timelinePass += step;
                    }
                } else if (list->property("atYEnd").toBool()) {
                    resident.append(residentBytes());
                    pictureCache.append(RemoteImageStore::shared().cost());
                    done = ++round == kRounds;
                    up = true;
                } else {
                    list->setProperty("contentY", list->property("contentY").toReal() + step);
                }
                // The next frame, also where nothing moved (at either end): requested once
                // per step, so the main thread waits between frames as the app's does.
                view->update();
            },
            Qt::QueuedConnection);
    });
    view->update();
    QElapsedTimer limit;
    limit.start();
    while (!done && limit.elapsed() < 600'000)
        waitForEvents();
    std::printf("scroll 2,000 mixed messages %d times: %lld frames, median %.1f ms, 95th percentile "
                "%.1f ms (target 16.7), 99th percentile %.1f ms, longest %.1f ms (target 25)%s\n",
                kRounds, qlonglong(intervals.size()), percentile(intervals, 0.5), percentile(intervals, 0.95),
                percentile(intervals, 0.99), percentile(intervals, 1.0), done ? "" : " — stopped before the end");
    // The longest frames and where the scroll was: a first pass that makes rows
    // and loads pictures, or a later one over rows seen before.
    {
        QList<qsizetype> order(intervals.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return intervals.at(a) > intervals.at(b); });
        qsizetype over = std::count_if(intervals.cbegin(), intervals.cend(), [](double d) { return d > 16.7; });
        std::printf("frames over 16.7 ms: %lld; the longest:", qlonglong(over));
        for (qsizetype i = 0; i < std::min<qsizetype>(5, order.size()); ++i) {
            const Where &w = where.at(order.at(i));
            std::printf(" %.1f ms (round %d, %s, y %.0f, step %.1f ms)%s", intervals.at(order.at(i)), w.round,
                        w.up ? "up" : "down", w.contentY, w.stepMs,
                        i + 1 < std::min<qsizetype>(5, order.size()) ? "," : "\n");
        }
    }
    {
        QList<double> steps;
        for (const Where &w : where)
            steps.append(w.stepMs);
        std::printf("scroll steps on the main thread: median %.1f ms, 95th percentile %.1f ms, longest %.1f ms\n",
                    percentile(steps, 0.5), percentile(steps, 0.95), percentile(steps, 1.0));
    }
    const auto mb = [](qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); };
    for (qsizetype i = 1; i < resident.size(); ++i)
        std::printf("after scroll %lld: resident memory %+.1f MB since before the scrolls, of which the picture "
                    "cache %+.1f MB (%.1f MB held)\n",
                    qlonglong(i), mb(resident.at(i) - resident.first()), mb(pictureCache.at(i) - pictureCache.first()),
                    mb(pictureCache.at(i)));
    if (resident.size() > 1) {
        const qint64 added = resident.last() - resident.first() - (pictureCache.last() - pictureCache.first());
        std::printf("two scrolls add %.1f MB of resident memory besides the picture cache (target 20 MB)\n", mb(added));
    }
    // A later selection as the app makes one: the window and engine that show a
    // conversation show another one in its place.
    {
        QElapsedTimer clock;
        bool shown = false;
        const auto swapped = QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
            if (!shown && clock.isValid()) {
                shown = true;
                std::printf("open 500 messages (later selection, same window): first frame after %.1f ms "
                            "(target 150 ms)\n",
                            double(clock.nsecsElapsed()) / 1e6);
            }
        });
        view->setSource(QUrl());
        QCoreApplication::processEvents();
        view->setInitialProperties({{QStringLiteral("chatId"), small.id}, {QStringLiteral("title"), QString()}});
        clock.start();
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        while (!shown)
            waitForEvents();
        QObject::disconnect(swapped);
    }
    view.reset();
    open("warm engine, new window");
    openSameEngine();
    // The floor of a new window: the same size, a plain rectangle and one text,
    // from its making to its first frame (its render thread, context and first drawing).
    {
        QElapsedTimer clock;
        clock.start();
        QQuickView plain;
        plain.setResizeMode(QQuickView::SizeRootObjectToView);
        plain.resize(1000, 700);
        QQmlComponent component(plain.engine());
        component.setData("import QtQuick\nRectangle { color: \"#f2f2f7\"; Text { x: 20; y: 20; text: \"A plain window\" } }",
                          QUrl());
        plain.setContent(QUrl(), &component, component.create());
        bool shown = false;
        QObject::connect(&plain, &QQuickWindow::frameSwapped, &plain, [&] { shown = true; });
        plain.show();
        while (!shown)
            waitForEvents();
        std::printf("a plain new window of the same size (the floor of a new window): first frame after %.1f ms\n",
                    double(clock.nsecsElapsed()) / 1e6);
    }
    // The yardstick: a plain list of one wrapped text in a rounded rectangle per
    // row, in a window of the same size, scrolled the same way in the same run. It
    // has the timeline's number of rows and the same distance from end to end: the
    // texts' lengths (1–12 repeats of a phrase, scaled) are chosen so its rows add
    // up to the timeline's height. Its longest frame is the floor the machine sets now.
    {
        QQuickView plain;
        plain.setResizeMode(QQuickView::SizeRootObjectToView);
        plain.resize(1000, 700);
        QQmlComponent component(plain.engine());
        component.setData("import QtQuick\n"
                          "Rectangle { id: yard; color: \"#f2f2f7\"\n"
                          "property int rows: 2000\n"
                          "property real textScale: 1\n"
                          "readonly property string phrase: \"the build passed after we moved notes \"\n"
                          "function repeats(index, s) { return 1 + Math.floor(((index * 37) % 12) * s) }\n"
                          // A row's height for a number of repeats, measured once each.
                          "property var heights: ({})\n"
                          "function rowHeight(r) { if (heights[r] === undefined) { m.text = phrase.repeat(r);"
                          "  heights[r] = m.height + 14 } return heights[r] }\n"
                          "function contentFor(s) { let h = 0; for (let i = 0; i < rows; ++i)"
                          "  h += rowHeight(repeats(i, s)); return h + l.spacing * (rows - 1) }\n"
                          // The scale whose rows add up to `height` (their height grows with it).
                          "function fit(height) { let lo = 0.05, hi = 8; for (let k = 0; k < 40; ++k) {"
                          "  const mid = (lo + hi) / 2; if (contentFor(mid) < height) lo = mid; else hi = mid }"
                          "  textScale = (lo + hi) / 2; return contentFor(textScale) }\n"
                          "Text { id: m; visible: false; width: Math.min(implicitWidth, 500); wrapMode: Text.Wrap;"
                          "  font.pixelSize: 15 }\n"
                          "ListView { id: l; objectName: \"plainList\"; anchors.fill: parent; clip: true;"
                          "  model: yard.rows; spacing: 6\n"
                          "  delegate: Item { required property int index; width: ListView.view.width;"
                          "    height: t.height + 14\n"
                          "    Rectangle { x: 16; width: t.width + 24; height: parent.height; radius: 18;"
                          "      color: index % 3 ? \"white\" : \"#007aff\" }\n"
                          "    Text { id: t; x: 28; y: 7; width: Math.min(implicitWidth, 500); wrapMode: Text.Wrap;"
                          "      font.pixelSize: 15; color: index % 3 ? \"black\" : \"white\";"
                          "      text: yard.phrase.repeat(yard.repeats(index, yard.textScale)) } } } }",
                          QUrl());
        auto *root = qobject_cast<QQuickItem *>(component.create());
        if (!root) {
            std::fprintf(stderr, "timeline_frames: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        // The same rows and, with the view's height, the same content height as the timeline.
        root->setProperty("rows", timelineRows);
        QVariant fitted;
        QMetaObject::invokeMethod(root, "fit", Q_RETURN_ARG(QVariant, fitted),
                                  Q_ARG(QVariant, timelinePass + 700.0));
        plain.setContent(QUrl(), &component, root);
        plain.show();
        QQuickItem *plainList = findItem(root, QStringLiteral("plainList"));
        QMetaObject::invokeMethod(plainList, "positionViewAtEnd");
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        double plainPass = 0;
        QList<double> plainIntervals;
        int plainRound = 0;
        bool plainUp = true;
        bool plainDone = false;
        qint64 plainLast = -1;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&plain, &QQuickWindow::frameSwapped, &plain, [&] {
            const qint64 t = clock.nsecsElapsed();
            if (plainDone)
                return;
            if (plainLast >= 0)
                plainIntervals.append(double(t - plainLast) / 1e6);
            plainLast = t;
            QMetaObject::invokeMethod(
                &plain,
                [&] {
                    if (plainDone)
                        return;
                    const qreal y = plainList->property("contentY").toReal();
                    if (plainUp) {
                        if (plainList->property("atYBeginning").toBool()) {
                            plainUp = false;
                        } else {
                            plainList->setProperty("contentY", y - step);
                            if (plainRound == 0)
                                plainPass += step;
                        }
                    } else if (plainList->property("atYEnd").toBool()) {
                        plainDone = ++plainRound == kRounds;
                        plainUp = true;
                    } else {
                        plainList->setProperty("contentY", y + step);
                    }
                    plain.update();
                },
                Qt::QueuedConnection);
        });
        plain.update();
        limit.restart();
        while (!plainDone && limit.elapsed() < 600'000)
            waitForEvents();
        std::printf("yardstick, a plain list of %d wrapped texts scrolled the same way: %lld frames, median %.1f ms, "
                    "95th percentile %.1f ms, longest %.1f ms%s\n",
                    root->property("rows").toInt(), qlonglong(plainIntervals.size()), percentile(plainIntervals, 0.5),
                    percentile(plainIntervals, 0.95), percentile(plainIntervals, 1.0),
                    plainDone ? "" : " — stopped before the end");
        std::printf("rows and distance of one pass: timeline %d rows, %.0f px; yardstick %d rows, %.0f px "
                    "(texts scaled by %.2f)\n",
                    timelineRows, timelinePass, root->property("rows").toInt(), plainPass,
                    root->property("textScale").toReal());
    }
    if (QFile load(QStringLiteral("/proc/loadavg")); load.open(QIODevice::ReadOnly))
        std::printf("load average: %s\n", load.readLine().trimmed().constData());
    VoiceRecording::setInstance(nullptr);
    StoreForeign::setInstance(nullptr);
    return 0;
}
