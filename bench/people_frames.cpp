// Frame times of the people screen, run by hand under Xvfb with software
// rendering on two cores:
//   taskset -c 0,1 xvfb-run -s "-screen 0 1280x1024x24" build/bench/people_frames
// The real PeopleModule.qml in the app's 320-wide column (320 × 700) over a
// Store holding 2,000 people, 500 of them located. It reports the median and
// the 95th percentile of the intervals between swapped frames while
//   (a) scrolling the list top → bottom → top at 4,000 px/s,
//   (b) panning the map with its 500 markers for 3 s at 300 px/s, over the
//       map tiles of a local chat server's stand-in (fetched as the map moves,
//       two at a time, into an empty cache folder),
//   (c) the same at street level (the tiles of one town),
// against the targets 16.7 ms (median) and 33 ms (95th percentile). Each step
// asks for one frame, so an interval holds the platform's wait between a frame
// request and its frame (5 ms on xcb, QT_QPA_UPDATE_IDLE_TIME).
#include "IconProvider.h"
#include "MapCamera.h"
#include "StoreForeign.h"
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"
#include "LocalServer.h"
#include "platform/MapTileSource.h"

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
#include <cmath>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(Velloran_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Velloran_ProfilePlugin)

namespace {

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size() - 1) + 0.5)));
}

// Blocks until an event arrives: processEvents with a time limit never waits,
// so a loop of it would spin and take CPU from the render thread. The ticker in
// main wakes it at least every 50 ms.
void waitForEvents() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        waitForEvents();
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *c : root->childItems())
        if (QQuickItem *f = findItem(c, name))
            return f;
    return nullptr;
}

// Runs `step(dt in ms)` once per swapped frame until it returns false (or the
// limit passes) and reports the intervals between the frames.
void measure(QQuickView &view, const char *what, const std::function<bool(double)> &step, int limitMs = 300'000)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    QList<double> intervals;
    bool done = false;
    QElapsedTimer since;
    since.start();
    const auto c = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const qint64 t = clock.nsecsElapsed();
        if (last >= 0)
            intervals.append(double(t - last) / 1e6);
        last = t;
        QMetaObject::invokeMethod(&view, [&] {
            if (done)
                return;
            const double dt = std::min<double>(100.0, double(since.nsecsElapsed()) / 1e6);
            since.restart();
            done = !step(dt);
            // Each step asks for its next frame once.
            if (!done)
                view.update();
        }, Qt::QueuedConnection);
    });
    view.update();
    while (!done && clock.elapsed() < limitMs)
        waitForEvents();
    QObject::disconnect(c);
    std::printf("%s: %lld frames, median %.1f ms, 95th percentile %.1f ms (targets 16.7 ms and 33 ms)%s\n", what,
                qlonglong(intervals.size()), percentile(intervals, 0.5), percentile(intervals, 0.95),
                done ? "" : " — stopped before the end");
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
    // The tiles come from a local server's stand-in into an empty cache folder.
    LocalServer tiles([] {
        LocalServer::Options o;
        o.timeScale = 0;
        return o;
    }());
    if (!tiles.start(QStringLiteral("127.0.0.1"), 0).isEmpty())
        return 1;
    qputenv("VELLORAN_TILE_URL", (tiles.baseUrl().toString() + QStringLiteral("tiles/{z}/{x}/{y}.png")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    const auto tileCount = [&tiles] {
        int n = 0;
        for (const auto &e : tiles.requestLog())
            n += e.event == QLatin1String("request") && e.path.startsWith(QLatin1String("tiles/"));
        return n;
    };

    Store store(SecretStore::sessionOnly());
    QCoreApplication::processEvents();
    User me;
    me.id = 1;
    me.username = QStringLiteral("me");
    store.setMe(me);
    QList<User> users{me};
    QSet<qint64> online;
    for (qint64 id = 2; id <= 2001; ++id) {
        User u;
        u.id = id;
        u.username = QStringLiteral("Person %1").arg(id);
        if (id % 4 == 0) {
            u.lat = 50 + std::sin(double(id)) * 2;
            u.lon = 4 + std::cos(double(id) * 1.7) * 3;
        }
        if (id % 3 == 0)
            u.address = QStringLiteral("Street %1, Ghent").arg(id);
        if (id % 7 == 0)
            online.insert(id);
        users << u;
    }
    store.setUsers(users);
    store.setOnlineUserIds(online);
    StoreForeign::setInstance(&store);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(320, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/Velloran/Profile/PeopleModule.qml")));
    view.show();
    pump(1500);
    QQuickItem *root = view.rootObject();
    QQuickItem *list = findItem(root, QStringLiteral("peopleList"));
    QQuickItem *map = findItem(root, QStringLiteral("peopleMap"));
    auto *camera = map ? map->property("camera").value<MapCamera *>() : nullptr;
    if (!list || !camera) {
        std::fprintf(stderr, "people_frames: no list or map\n");
        return 1;
    }
    std::printf("%d rows\n", list->property("count").toInt());

    bool down = true;
    measure(view, "(a) scroll 2,000 rows at 4,000 px/s", [&](double dt) {
        const qreal y = list->property("contentY").toReal();
        if (down) {
            if (list->property("atYEnd").toBool())
                down = false;
            else
                list->setProperty("contentY", y + 4.0 * dt);
            return true;
        }
        if (list->property("atYBeginning").toBool())
            return false;
        list->setProperty("contentY", y - 4.0 * dt);
        return true;
    });
    pump(300);

    // Zoomed out so that all 500 markers are on the map while it moves.
    camera->setRegion(50, 4, 8, 10);
    double elapsed = 0;
    measure(view, "(b) pan the map with 500 markers at 300 px/s", [&](double dt) {
        elapsed += dt;
        const double dir = std::fmod(elapsed, 2000.0) < 1000 ? 1 : -1;
        camera->pan(dir * 0.3 * dt, dir * 0.15 * dt);
        return elapsed < 3000;
    });
    std::printf("    tiles fetched: %d, at most %d at once\n", tileCount(), MapTileSource::shared().mostAtOnce());

    // Street level: the map's own tiles change as it moves.
    camera->setRegion(51.05, 3.72, 0.02, 0.02);
    pump(1500);
    const int before = tileCount();
    elapsed = 0;
    measure(view, "(c) pan the map at street level at 300 px/s", [&](double dt) {
        elapsed += dt;
        camera->pan(-0.3 * dt, 0.1 * dt);
        return elapsed < 3000;
    });
    std::printf("    tiles fetched: %d, at most %d at once\n", tileCount() - before, MapTileSource::shared().mostAtOnce());

    StoreForeign::setInstance(nullptr);
    return 0;
}
