// Frame times of the conversation list, run by hand under Xvfb with software
// (Mesa) rendering on two cores:
//   taskset -c 0,1 xvfb-run -s "-screen 0 1280x1024x24" build/bench/chatlist_frames
// The real ChatListView.qml at 1000 × 700 over a real Store signed in to the
// local chat server (on a thread of its own), seeded with 2,000 conversations of
// which 10 have the agent at work ("--avatars": each with a picture). It reports
// the median and the 95th percentile of the intervals between swapped frames while
//   (a) scrolling top → bottom → top at 4,000 px/s (targets: 95th percentile
//       16.7 ms, longest 25 ms),
//   (b) a burst of 1,000 message events over 200 conversations, with the time
//       until the last of them shows,
//   (c) typing "te" into the search field, with the time until each keystroke's
//       rows show,
//   (d) as a yardstick, (a) over a plain list of 2,000 rows of two texts each:
//       its longest frame is the floor that the machine's load sets in that run.
#include "api/SecretStore.h"
#include "chat/ConversationListModel.h"
#include "IconProvider.h"
#include "StoreForeign.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include "LocalServer.h"
#include "core/Service.h"
#include "seed/LargeSeed.h"
#include "state/ServerState.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QPointer>
#include <QTimer>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <time.h>

Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ChatPlugin)

namespace {

// Blocks until the next event, so the main thread sleeps between frames as the
// app's does: processEvents() with a time limit never waits, it spins. The tick
// started in main() wakes it at least every 50 ms.
void waitForEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5)));
}

// Runs fn on the server's thread and waits for it.
void onServer(LocalServer *server, const std::function<void()> &fn)
{
    QMetaObject::invokeMethod(server, fn, Qt::BlockingQueuedConnection);
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Intervals between swapped frames while `active` holds.
struct Frames {
    QQuickWindow *window;
    QElapsedTimer clock;
    qint64 last = -1;
    bool active = false;
    QList<double> intervals;
    std::function<void(qint64)> onFrame; // called with the swap time in ns

    explicit Frames(QQuickWindow *w) : window(w)
    {
        clock.start();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const qint64 t = clock.nsecsElapsed();
            if (active && last >= 0)
                intervals.append(double(t - last) / 1e6);
            last = t;
            if (onFrame)
                onFrame(t);
        });
    }
    // The main thread's CPU time while `active` holds: the app's own work, apart
    // from the rasteriser's threads and from whatever else the machine runs.
    qint64 cpuStart = 0, cpuSpent = 0;
    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    void start()
    {
        intervals.clear();
        last = -1;
        active = true;
        cpuStart = threadCpuNs();
    }
    void stop()
    {
        active = false;
        cpuSpent = threadCpuNs() - cpuStart;
    }
    void report(const char *what, const char *extra = "") const
    {
        const auto over = std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 25.0; });
        std::printf("%s: %lld frames, median %.1f ms, 95th percentile %.1f ms, longest %.1f ms%s\n"
                    "    %lld frames over 25 ms; main thread busy %.2f ms per frame\n",
                    what, qlonglong(intervals.size()), percentile(intervals, 0.5), percentile(intervals, 0.95),
                    percentile(intervals, 1.0), extra, qlonglong(over),
                    intervals.isEmpty() ? 0.0 : double(cpuSpent) / 1e6 / double(intervals.size()));
    }
};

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

    // The server on a thread of its own, so that its work is not counted as the app's.
    const bool withAvatars = QCoreApplication::arguments().contains(QStringLiteral("--avatars"));
    QThread serverThread;
    serverThread.start();
    auto *serverContext = new QObject;
    serverContext->moveToThread(&serverThread);
    LocalServer *server = nullptr;
    QString listenError;
    QList<qint64> chatIds;
    QMetaObject::invokeMethod(serverContext, [&] {
        LocalServer::Options options;
        options.timeScale = 0;
        server = new LocalServer(options);
        listenError = server->start(QStringLiteral("127.0.0.1"), 0);
        // Seeded an hour back: what the run posts later is the newest.
        localserver::LargeSeed{.users = 1000, .chats = 2000, .textLength = 80}.build(server->service().state,
                                                                                      server->clockMs() - 3'600'000);
        server->setAgentUser(server->addUser(QStringLiteral("Claude Code")));
        for (const auto &[id, chat] : server->service().state.chats)
            chatIds << id;
        std::sort(chatIds.begin(), chatIds.end());
        // "--avatars": every conversation with a picture of its own (256 × 256, ten colours).
        if (withAvatars) {
            QList<QByteArray> pictures;
            for (int i = 0; i < 10; ++i) {
                QImage image(256, 256, QImage::Format_RGB32);
                image.fill(QColor::fromHsv(i * 36, 150, 210));
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                pictures << bytes;
            }
            for (int i = 0; i < chatIds.size(); ++i)
                server->setChatAvatar(chatIds[i], pictures[i % pictures.size()]);
        }
        // Ten conversations with the agent at work, on top of the list: a person wrote last.
        for (int i = 0; i < 10; ++i) {
            const qint64 c = chatIds[i * 37];
            server->postMessage(c, server->userId(QStringLiteral("user%1").arg(i + 2)), QStringLiteral("go"));
            server->agentPost(c, QStringLiteral("💭 Claude is working…\nStep %1 of the plan").arg(i));
        }
    }, Qt::BlockingQueuedConnection);
    if (!listenError.isEmpty()) {
        std::fprintf(stderr, "chatlist_frames: %s\n", qPrintable(listenError));
        return 1;
    }
    const QString base = server->baseUrl().toString().chopped(1);

    Store store(SecretStore::sessionOnly());
    QCoreApplication::processEvents();
    store.setServerURLString(base);
    QElapsedTimer signIn;
    signIn.start();
    QCoro::waitFor(store.login(QStringLiteral("user1")));
    while ((!store.didBootstrap() || !store.wsConnected()) && signIn.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!store.wsConnected()) {
        std::fprintf(stderr, "chatlist_frames: no realtime link\n");
        return 1;
    }
    StoreForeign::setInstance(&store);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1000, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatListView.qml")));
    view.show();
    QQuickItem *root = view.rootObject();
    auto *list = root ? root->findChild<QQuickItem *>(QStringLiteral("chatList")) : nullptr;
    auto *search = root ? root->findChild<QQuickItem *>(QStringLiteral("searchField")) : nullptr;
    auto *model = root ? root->property("conversations").value<ConversationListModel *>() : nullptr;
    if (!list || !search || !model) {
        std::fprintf(stderr, "chatlist_frames: no list\n");
        return 1;
    }
    pump(1500);
    int working = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        working += model->data(model->index(r), ConversationListModel::SecondLineRole).toString() == u"working";
    std::printf("%d rows, %d with the agent at work\n", model->rowCount(), working);
    if (withAvatars) {
        // The rows are items of the list's content, not its children as objects.
        int drawn = 0;
        QList<QQuickItem *> todo{list};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeLast();
            if (item->objectName() == u"picture")
                drawn += item->isVisible() && item->property("status").toInt() == 2; // Ready
            todo << item->childItems();
        }
        std::printf("%d pictures drawn before the scroll\n", drawn);
    }
    if (QFile load(QStringLiteral("/proc/loadavg")); load.open(QIODevice::ReadOnly))
        std::printf("load average: %s\n", load.readLine().trimmed().constData());

    Frames frames(&view);

    // (a) Scrolling at 4,000 px/s: each frame moves the list by the time since the last.
    // The state lives on the heap: a step queued by the last frames may run after the scroll.
    const auto scroll = [](QQuickView &window, QQuickItem *scrolled, Frames &counted) {
        constexpr double speed = 4.0; // px per ms
        struct State {
            bool down = true;
            bool done = false;
            QElapsedTimer step;
            QList<double> moves; // ms the list took to follow each step: its rows' work
        };
        const auto state = std::make_shared<State>();
        QPointer<QQuickItem> target(scrolled);
        counted.onFrame = [&window, state, target](qint64) {
            QMetaObject::invokeMethod(
                &window,
                [state, target, &window] {
                    if (state->done || !target)
                        return;
                    const double dt = std::min<double>(100.0, double(state->step.nsecsElapsed()) / 1e6);
                    state->step.restart();
                    const qreal y = target->property("contentY").toReal();
                    QElapsedTimer move;
                    move.start();
                    if (state->down) {
                        if (target->property("atYEnd").toBool())
                            state->down = false;
                        else
                            target->setProperty("contentY", y + speed * dt);
                    } else {
                        if (target->property("atYBeginning").toBool())
                            state->done = true;
                        else
                            target->setProperty("contentY", y - speed * dt);
                    }
                    state->moves.append(double(move.nsecsElapsed()) / 1e6);
                    // The next frame, also where nothing moved (at either end): requested once
                    // per step, so the main thread waits between frames as the app's does.
                    window.update();
                },
                Qt::QueuedConnection);
        };
        state->step.start();
        counted.start();
        window.update();
        QElapsedTimer limit;
        limit.start();
        while (!state->done && limit.elapsed() < 300'000)
            waitForEvents();
        counted.stop();
        counted.onFrame = nullptr;
        scrolled->setProperty("contentY", scrolled->property("originY"));
        const bool finished = state->done;
        state->done = true; // ends the steps still queued
        double total = 0;
        for (double ms : state->moves)
            total += ms;
        std::printf("    the list followed %lld steps in %.1f ms in all, median %.3f ms, longest %.1f ms\n",
                    qlonglong(state->moves.size()), total, percentile(state->moves, 0.5),
                    percentile(state->moves, 1.0));
        return finished;
    };
    {
        const bool done = scroll(view, list, frames);
        frames.report("(a) scroll 2,000 rows at 4,000 px/s (targets: 95th percentile 16.7 ms, longest 25 ms)",
                      done ? "" : " — stopped before the end");
    }
    pump(500);

    // (b) 1,000 message events over 200 conversations in one burst.
    {
        QList<qint64> targets;
        for (int i = 0; i < 200; ++i)
            targets << chatIds[(i * 7919) % chatIds.size()];
        const qint64 lastChat = targets[999 % 200];
        const QString lastText = QStringLiteral("burst 999");
        double shownAt = -1;
        qint64 started = 0;
        frames.onFrame = [&](qint64 t) {
            if (shownAt >= 0 || model->chatIdAt(0) != lastChat)
                return;
            if (model->data(model->index(0), ConversationListModel::PreviewRole).toString().contains(lastText))
                shownAt = double(t - started) / 1e6;
        };
        frames.start();
        started = frames.clock.nsecsElapsed();
        QMetaObject::invokeMethod(server, [&] {
            for (int i = 0; i < 1000; ++i) {
                const qint64 c = targets[i % 200];
                server->advanceClock(1);
                server->postMessage(c, server->userId(QStringLiteral("user%1").arg(2 + i % 50)),
                                    QStringLiteral("burst %1").arg(i));
            }
        }, Qt::QueuedConnection);
        QElapsedTimer limit;
        limit.start();
        while (shownAt < 0 && limit.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pump(300);
        frames.stop();
        frames.onFrame = nullptr;
        const QString extra = QStringLiteral("; every event shown after %1 ms").arg(shownAt, 0, 'f', 1);
        frames.report("(b) burst of 1,000 messages over 200 conversations", qPrintable(extra));
    }
    pump(500);

    // (c) Typing "te" into the search field.
    {
        search->forceActiveFocus();
        QList<double> shown;
        for (const QChar ch : QStringLiteral("te")) {
            const int before = model->rowCount();
            qint64 typedAt = 0;
            bool seen = false;
            frames.onFrame = [&](qint64 t) {
                if (!seen && model->rowCount() != before) {
                    seen = true;
                    shown << double(t - typedAt) / 1e6;
                }
            };
            frames.start();
            typedAt = frames.clock.nsecsElapsed();
            for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QCoreApplication::sendEvent(&view, &event);
            }
            pump(400);
            frames.stop();
            const QString extra = QStringLiteral("; %1 rows, shown after %2 ms")
                                      .arg(model->rowCount())
                                      .arg(shown.isEmpty() ? -1.0 : shown.last(), 0, 'f', 1);
            frames.report(qPrintable(QStringLiteral("(c) search keystroke \"%1\"").arg(ch)), qPrintable(extra));
        }
        frames.onFrame = nullptr;
    }

    // (d) The yardstick: the same scroll over a plain list of 2,000 rows of two
    // texts each, in a window of the same size, with the list's window hidden.
    // Its longest frame is what the machine allows at this moment.
    {
        view.hide();
        QQuickView plain;
        plain.setResizeMode(QQuickView::SizeRootObjectToView);
        plain.resize(1000, 700);
        QQmlComponent component(plain.engine());
        component.setData("import QtQuick\n"
                          "ListView { clip: true; model: 2000; reuseItems: true\n"
                          "  delegate: Rectangle { required property int index; width: ListView.view.width;"
                          "    height: 68; color: \"white\"\n"
                          "    Rectangle { x: 10; y: 12; width: 44; height: 44; radius: 22; color: \"#6a9fd4\" }\n"
                          "    Text { x: 64; y: 12; text: \"Conversation \" + index; font.pixelSize: 13; font.bold: true }\n"
                          "    Text { x: 64; y: 32; width: 600; text: \"A message that fills the second line of the row \""
                          "      + index; font.pixelSize: 11; color: \"grey\" } } }",
                          QUrl());
        auto *plainList = qobject_cast<QQuickItem *>(component.create());
        if (!plainList) {
            std::fprintf(stderr, "chatlist_frames: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        plain.setContent(QUrl(), &component, plainList);
        plain.show();
        pump(1000);
        Frames plainFrames(&plain);
        const bool done = scroll(plain, plainList, plainFrames);
        plainFrames.report("(d) yardstick: a plain list of 2,000 rows scrolled the same way",
                           done ? "" : " — stopped before the end");
        plain.hide();
        view.show();
    }

    StoreForeign::setInstance(nullptr);
    onServer(server, [&] {
        delete server;
        serverContext->deleteLater();
    });
    serverThread.quit();
    serverThread.wait();
    return 0;
}
