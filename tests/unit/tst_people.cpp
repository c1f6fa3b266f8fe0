// The people screen's and the profile sheet's logic without a server: the map
// region, who is listed and located, the rows' second lines, the device symbol
// and last-connected text, the camera's projections, and the list model's row
// changes under QAbstractItemModelTester.
#include "StoreTestKit.h"
#include "TestSupport.h"

#include "LocatedModel.h"
#include "MapCamera.h"
#include "MapTileLayer.h"
#include "PeopleModel.h"
#include "PeopleRegion.h"
#include "UserProfileModel.h"
#include "util/Timing.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

User user(qint64 id, const QString &name, std::optional<double> lat = std::nullopt,
          std::optional<double> lon = std::nullopt)
{
    User u;
    u.id = id;
    u.username = name;
    u.lat = lat;
    u.lon = lon;
    return u;
}

QStringList names(const QAbstractItemModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.index(i, 0).data(UserRowsModel::UsernameRole).toString();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<User>)

class TstPeople : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }

    void region_data()
    {
        QTest::addColumn<QList<User>>("users");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("latSpan");
        QTest::addColumn<double>("lonSpan");
        QTest::newRow("nobody") << QList<User>{} << 50.85 << 4.35 << 0.4 << 0.4;
        QTest::newRow("one") << QList<User>{user(1, "a", 5, 6)} << 5.0 << 6.0 << 0.1 << 0.1;
        QTest::newRow("two") << QList<User>{user(1, "a", 10, 20), user(2, "b", 12, 20.04)} << 11.0 << 20.02 << 3.0
                             << 0.1;
        QTest::newRow("zero is a position") << QList<User>{user(1, "a", 0, 0)} << 0.0 << 0.0 << 0.1 << 0.1;
        // Across the Pacific: the span is capped at the globe, the centre stays on it.
        QTest::newRow("wide") << QList<User>{user(1, "a", 37.7, -122.4), user(2, "b", -33.9, 151.2)} << 1.9
                              << 14.4 << 107.4 << 360.0;
        QTest::newRow("pole to pole") << QList<User>{user(1, "a", -90, 0), user(2, "b", 90, 0)} << 0.0 << 0.0
                                      << 180.0 << 0.1;
        // Off the globe or not a number: not located, so nobody is.
        QTest::newRow("latitude 200") << QList<User>{user(1, "a", 200, 5)} << 50.85 << 4.35 << 0.4 << 0.4;
        QTest::newRow("longitude -181") << QList<User>{user(1, "a", 5, -181)} << 50.85 << 4.35 << 0.4 << 0.4;
        QTest::newRow("nan") << QList<User>{user(1, "a", std::numeric_limits<double>::quiet_NaN(), 5)} << 50.85
                             << 4.35 << 0.4 << 0.4;
        QTest::newRow("infinite") << QList<User>{user(1, "a", 5, std::numeric_limits<double>::infinity()),
                                                 user(2, "b", 5, 6)}
                                  << 5.0 << 6.0 << 0.1 << 0.1;
        QTest::newRow("only lat") << QList<User>{user(1, "a", 5)} << 50.85 << 4.35 << 0.4 << 0.4;
    }
    void region()
    {
        QFETCH(QList<User>, users);
        const PeopleRegion r = regionFor(users);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, latSpan);
        QFETCH(double, lonSpan);
        QVERIFY2(qAbs(r.centerLat - lat) < 1e-9, qPrintable(QString::number(r.centerLat)));
        QVERIFY2(qAbs(r.centerLon - lon) < 1e-9, qPrintable(QString::number(r.centerLon)));
        QVERIFY2(qAbs(r.latSpan - latSpan) < 1e-9, qPrintable(QString::number(r.latSpan)));
        QVERIFY2(qAbs(r.lonSpan - lonSpan) < 1e-9, qPrintable(QString::number(r.lonSpan)));
    }

    // The map keeps the signed-in user and drops the agent and the unplaceable.
    void located()
    {
        const QList<User> all{user(1, "me", 11, 20), user(2, "agent", 0, 0), user(3, "lat only", 4),
                              user(4, "far", 200, 0), user(5, "zero", 0, 0)};
        QList<qint64> ids;
        for (const User &u : locatedUsers(all, 2))
            ids << u.id;
        QCOMPARE(ids, (QList<qint64>{1, 5}));
        ids.clear();
        for (const User &u : locatedUsers(all, std::nullopt))
            ids << u.id;
        QCOMPARE(ids, (QList<qint64>{1, 2, 5}));
    }

    void listed_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("want");
        QTest::newRow("empty") << "" << QStringList{"Anna", "Jan", "Nan", "Bob"};
        QTest::newRow("blanks trimmed, case folded") << "  AN " << QStringList{"Anna", "Jan", "Nan"};
        QTest::newRow("blanks only") << "   " << QStringList{"Anna", "Jan", "Nan", "Bob"};
        QTest::newRow("tab") << "\tbo\t" << QStringList{"Bob"};
        // Only the name is searched: Bob's address holds "ann".
        QTest::newRow("address not searched") << "ecy" << QStringList{};
        // A line break is no blank: it stays in the query.
        QTest::newRow("line break") << "an\n" << QStringList{};
    }
    void listed()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, want);
        User bob = user(6, "Bob");
        bob.address = QStringLiteral("Annecy");
        const QList<User> all{user(1, "Ann"), user(2, "Agent"), user(3, "Anna"), user(4, "Jan"), user(5, "Nan"),
                              bob};
        QStringList got;
        for (const User &u : all)
            if (PeopleModel::listed(u, 1, 2, PeopleModel::queryOf(search)))
                got << u.username;
        QCOMPARE(got, want);
        // Without `me` and agent, nobody is left out on their count.
        QVERIFY(PeopleModel::listed(all[0], std::nullopt, std::nullopt, QString()));
        QVERIFY(PeopleModel::listed(all[1], std::nullopt, std::nullopt, QString()));
    }

    void secondLine_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<std::optional<qint64>>("lastSeen");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const std::optional<QString> none;
        const std::optional<qint64> never;
        QTest::newRow("online beats address") << true << std::optional<QString>("Ghent") << never
                                              << int(PeopleModel::Online) << "Online";
        QTest::newRow("address") << false << std::optional<QString>("Leuven") << std::optional<qint64>(5)
                                 << int(PeopleModel::Address) << "Leuven";
        QTest::newRow("blank address is shown") << false << std::optional<QString>(" ") << never
                                                << int(PeopleModel::Address) << " ";
        QTest::newRow("empty address, seen") << false << std::optional<QString>("") << std::optional<qint64>(5)
                                             << int(PeopleModel::LastSeen) << "presence";
        QTest::newRow("seen at 0") << false << none << std::optional<qint64>(0) << int(PeopleModel::NoLine) << "";
        QTest::newRow("never seen") << false << none << never << int(PeopleModel::NoLine) << "";
    }
    void secondLine()
    {
        QFETCH(bool, online);
        QFETCH(std::optional<QString>, address);
        QFETCH(std::optional<qint64>, lastSeen);
        QFETCH(int, kind);
        QFETCH(QString, text);
        User u = user(1, "x");
        u.address = address;
        u.lastSeen = lastSeen;
        const auto [k, t] = PeopleModel::secondLine(u, online, QStringLiteral("presence"));
        QCOMPARE(int(k), kind);
        QCOMPARE(t, text);
    }

    // When a "Last seen" text next changes: at the next whole unit of its age.
    void nextTextChange_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<qint64>("wait");
        constexpr qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
        QTest::newRow("just now") << qint64(0) << s;
        QTest::newRow("seconds") << 42 * s + 300 << 700LL;
        QTest::newRow("last second before a minute") << 59 * s + 999 << 1LL;
        QTest::newRow("one minute") << m << m;
        QTest::newRow("minutes") << 2 * m + 10 * s << 50 * s;
        QTest::newRow("hours") << 2 * h + 1 << h - 1;
        QTest::newRow("days") << 3 * d + 5 * h << 19 * h;
        QTest::newRow("weeks: hourly") << 9 * d << h;
        QTest::newRow("ahead of our clock") << -5 * m << m;
        QTest::newRow("just ahead") << -200LL << s;
    }
    void nextTextChange()
    {
        QFETCH(qint64, age);
        QFETCH(qint64, wait);
        const qint64 now = 1'700'000'000'000;
        QCOMPARE(PeopleModel::nextTextChange(now - age, now) - now, wait);
    }

    // "Last seen" texts follow the clock: at each change of the text only that
    // row is announced; rows without such a text are never touched; a row
    // filtered out meanwhile comes back with its current text.
    void lastSeenFollowsTheClock()
    {
        Timing::instance().setVirtual(true);
        const auto restore = qScopeGuard([] { Timing::instance().setVirtual(false); });
        const qint64 now = Timing::instance().nowMs();
        StoreFixture fx;
        auto store = fx.start();
        store->setMe(user(1, "Ann"));
        User nan = user(2, "Nan"), bob = user(3, "Bob"), jan = user(4, "Jan"), eve = user(5, "Eve");
        nan.lastSeen = now - 90'000;       // 1 minute ago
        bob.lastSeen = now - 2 * 3'600'000; // 2 hours ago
        jan.address = QStringLiteral("Leuven");
        jan.lastSeen = now - 30'000;        // shows the address
        store->setUsers({store->me().value(), nan, bob, jan, eve});
        PeopleModel people;
        QAbstractItemModelTester tester(&people, QAbstractItemModelTester::FailureReportingMode::QtTest);
        people.setStore(store.get());
        const auto text = [&](int row) { return people.index(row).data(UserRowsModel::SecondLineRole).toString(); };
        QCOMPARE(text(0), QStringLiteral("Last seen 1 minute ago"));
        QCOMPARE(text(1), QStringLiteral("Last seen 2 hours ago"));

        QSignalSpy changed(&people, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&people, &QAbstractItemModel::modelReset);
        Timing::instance().advance(29s);  // 1 minute 59 seconds: the same text
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 0);
        Timing::instance().advance(1s);
        QTRY_COMPARE(text(0), QStringLiteral("Last seen 2 minutes ago"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 0);

        // An hour on: Bob's text changes once, Nan's once a minute.
        changed.clear();
        for (int i = 0; i < 60; ++i) {
            Timing::instance().advance(1min);
            QCoreApplication::processEvents();
        }
        QCOMPARE(text(0), QStringLiteral("Last seen 1 hour ago"));
        QCOMPARE(text(1), QStringLiteral("Last seen 3 hours ago"));
        QCOMPARE(text(2), QStringLiteral("Leuven"));
        QCOMPARE(changed.size(), 59);  // Nan 58 times (3 to 59 minutes, then 1 hour), Bob once
        for (const auto &c : changed)
            QVERIFY(c[0].value<QModelIndex>().row() < 2);

        // Filtered out while its text changes, Nan comes back up to date.
        people.setSearch(QStringLiteral("bob"));
        people.flush();
        QCOMPARE(people.rowCount(), 1);
        Timing::instance().advance(1h);
        QCoreApplication::processEvents();
        people.setSearch(QString());
        people.flush();
        QCOMPARE(text(0), QStringLiteral("Last seen 2 hours ago"));
        QCOMPARE(text(1), QStringLiteral("Last seen 4 hours ago"));
        QCOMPARE(reset.size(), 0);
    }

    void deviceIcon_data()
    {
        QTest::addColumn<std::optional<QString>>("device");
        QTest::addColumn<QString>("icon");
        QTest::newRow("iPad") << std::optional<QString>("iPad") << "ipad";
        QTest::newRow("Mac") << std::optional<QString>("Mac") << "laptopcomputer";
        QTest::newRow("iPhone") << std::optional<QString>("iPhone") << "iphone";
        QTest::newRow("ipad") << std::optional<QString>("ipad") << "desktopcomputer";
        QTest::newRow("MacBook") << std::optional<QString>("MacBook") << "desktopcomputer";
        QTest::newRow("empty") << std::optional<QString>("") << "desktopcomputer";
        QTest::newRow("none") << std::optional<QString>() << "desktopcomputer";
    }
    void deviceIcon()
    {
        QFETCH(std::optional<QString>, device);
        QFETCH(QString, icon);
        QCOMPARE(UserProfileModel::deviceIcon(device), icon);
    }

    void lastConnected_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("client only") << QJsonObject{{"lastClient", "web 3.1"}}
                                     << std::optional<QString>("Last connected: — · app web 3.1");
        QTest::newRow("device only") << QJsonObject{{"lastDevice", "iPad"}}
                                     << std::optional<QString>("Last connected: iPad · app —");
        QTest::newRow("both") << QJsonObject{{"lastDevice", "Mac"}, {"lastClient", "desktop 2"}}
                              << std::optional<QString>("Last connected: Mac · app desktop 2");
        QTest::newRow("neither") << QJsonObject{{"online", true}, {"lastSeen", 5}} << std::optional<QString>();
        QTest::newRow("empty record") << QJsonObject{} << std::optional<QString>();
    }
    void lastConnected()
    {
        QFETCH(QJsonObject, record);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(UserProfileModel::lastConnectedText(UserClient::fromJson(Json::Obj(QJsonValue(record), QString()))), text);
        QCOMPARE(UserProfileModel::lastConnectedText(std::nullopt), std::nullopt);
    }

    // The tiles under the view: the level nearest the camera's scale, each tile
    // placed where the camera projects its corners, only those in view asked
    // for (the nearest the centre first), and the level kept within the server's range.
    void tilesUnderTheView()
    {
        constexpr double pi = 3.14159265358979323846;
        // A level-z world is 256·2^z pixels wide: 2π·scale.
        QCOMPARE(MapTileLayer::zoomFor(256.0 * 1024 / (2 * pi)), 10);
        QCOMPARE(MapTileLayer::zoomFor(256.0 * 1024 * 1.3 / (2 * pi)), 10);
        QCOMPARE(MapTileLayer::zoomFor(256.0 * 1024 * 1.6 / (2 * pi)), 11);
        QCOMPARE(MapTileLayer::zoomFor(1e-3), 0);
        QCOMPARE(MapTileLayer::zoomFor(1e12), MapTileSource::kMaxZoom);

        // A server that takes the requests and never answers: what the layer asks for stays asked.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir cache;
        MapTileSource source(QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(silent.serverPort()), cache.path());
        // The layer asks for its tiles before a frame of its window.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQuickWindow window;
        window.resize(512, 512);
        MapTileLayer layer(window.contentItem());
        layer.setSource(&source);
        layer.setSize(QSizeF(512, 512));
        MapCamera cam;
        layer.setCamera(&cam);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        layer.update();
        QVERIFY(frames.wait());
        // Until the camera has the view's size its scale is the whole world's: nothing is asked for.
        QCOMPARE(layer.neededTiles(), 0);
        QCOMPARE(source.downloading() + source.queued(), 0);
        // Its size, then its region, in one turn as a map being built gets them: only the
        // region's tiles are asked for. The world at level 2 (1024 px) centred on the
        // meridian and the equator: 2 × 2 tiles fill the view.
        cam.setWidth(512);
        cam.setHeight(512);
        cam.setRegion(0, 0, 1, 1);
        cam.zoom(1024 / (2 * pi * cam.scale()), 256, 256);
        QCOMPARE(MapTileLayer::zoomFor(cam.scale()), 2);
        QCOMPARE(layer.neededTiles(), 4);
        QTRY_COMPARE(source.downloading() + source.queued(), 4);
        QCOMPARE(source.downloading(), 2);
        QCOMPARE(source.mostAtOnce(), 2);
        // Panned by half a tile: a column and a row more come into view.
        cam.pan(128, 128);
        QCOMPARE(layer.neededTiles(), 9);
        QCOMPARE(layer.shownTiles(), 0);
    }

    // Web Mercator about the centre; the requested spans fit into the view.
    void cameraProjection()
    {
        MapCamera cam;
        cam.setWidth(160);
        cam.setHeight(600);
        cam.setRegion(11, 20.02, 3, 0.1);
        QCOMPARE(cam.point(11, 20.02), QPointF(80, 300));
        // The latitude span is the tight side here: 3 degrees fill the height, and
        // the 0.1 degrees of longitude take less than the width.
        QVERIFY(qAbs(cam.point(9.5, 20.02).y() - cam.point(12.5, 20.02).y() - 600) < 1e-6);
        QVERIFY(cam.point(11, 20.07).x() < 160 && cam.point(11, 19.97).x() > 0);
        // A wide view: the longitude span fills the width.
        MapCamera wide;
        wide.setWidth(600);
        wide.setHeight(160);
        wide.setRegion(0, 0, 0.1, 3);
        QVERIFY(qAbs(wide.point(0, 1.5).x() - 600) < 1e-6 && qAbs(wide.point(0, -1.5).x()) < 1e-6);
        // North is up, and Mercator stretches latitudes away from the equator.
        const double up = 300 - cam.point(12, 20.02).y();
        const double down = cam.point(10, 20.02).y() - 300;
        QVERIFY(up > 0 && down > 0 && up > down);
        // Round trip.
        const QPointF c = cam.coordinate(37, 411);
        const QPointF p = cam.point(c.y(), c.x());
        QVERIFY(qAbs(p.x() - 37) < 1e-6 && qAbs(p.y() - 411) < 1e-6);

        // A drag moves the content with it.
        const QPointF before = cam.point(11.5, 20.03);
        cam.pan(12, -30);
        const QPointF after = cam.point(11.5, 20.03);
        QVERIFY(qAbs(after.x() - before.x() - 12) < 1e-6 && qAbs(after.y() - before.y() + 30) < 1e-6);

        // A zoom keeps the point under the cursor in place and halves the spans.
        const QPointF under = cam.coordinate(40, 100);
        cam.zoom(2, 40, 100);
        const QPointF still = cam.point(under.y(), under.x());
        QVERIFY(qAbs(still.x() - 40) < 1e-6 && qAbs(still.y() - 100) < 1e-6);
        QVERIFY(qAbs(cam.lonSpan() - 0.05) < 1e-9 && qAbs(cam.latSpan() - 1.5) < 1e-9);
        // Nonsense factors change nothing.
        const int rev = cam.revision();
        cam.zoom(0, 1, 1);
        cam.zoom(std::numeric_limits<double>::quiet_NaN(), 1, 1);
        QCOMPARE(cam.revision(), rev);
        QVERIFY(!cam.meridians().isEmpty() && !cam.parallels().isEmpty());
    }

    // The list follows the store with inserts, moves, updates and removes; one
    // presence change touches one row; one turn's changes land once.
    void modelFollowsTheStore()
    {
        StoreFixture fx;
        auto store = fx.start();
        User me = user(1, "Ann", 11, 20.02);
        store->setMe(me);
        store->setAgentId(2);
        User jan = user(4, "Jan", 12, 20.04);
        jan.address = QStringLiteral("Leuven");
        store->setUsers({me, user(2, "Agent", 0, 0), user(3, "Anna", 10, 20), jan, user(5, "Nan")});
        PeopleModel people;
        QAbstractItemModelTester tester(&people, QAbstractItemModelTester::FailureReportingMode::QtTest);
        people.setStore(store.get());
        LocatedModel located;
        QAbstractItemModelTester tester2(&located, QAbstractItemModelTester::FailureReportingMode::QtTest);
        located.setStore(store.get());
        QCOMPARE(names(people), (QStringList{"Anna", "Jan", "Nan"}));
        QCOMPARE(names(located), (QStringList{"Ann", "Anna", "Jan"}));
        QCOMPARE(located.latSpan(), 3.0);

        QSignalSpy reset(&people, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&people, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&people, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&people, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(&people, &QAbstractItemModel::rowsRemoved);

        // Presence: Jan's row only.
        store->setOnlineUserIds({4});
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 1);
        QCOMPARE(people.index(1).data(UserRowsModel::SecondKindRole).toInt(), int(PeopleModel::Online));
        QCOMPARE(people.index(1).data(UserRowsModel::OnlineRole).toBool(), true);

        // Two changes in one turn: one pass (Zoe in, Nan before Anna).
        QList<User> users = store->users();
        users.append(user(6, "Zoe"));
        store->setUsers(users);
        users.move(4, 2);
        store->setUsers(users);
        QCOMPARE(inserted.size(), 0);
        QTRY_COMPARE(inserted.size(), 1);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(names(people), (QStringList{"Nan", "Anna", "Jan", "Zoe"}));

        // The search removes and brings back rows, never resetting.
        people.setSearch(QStringLiteral(" an"));
        QTRY_COMPARE(names(people), (QStringList{"Nan", "Anna", "Jan"}));
        people.setSearch(QString());
        QTRY_COMPARE(names(people), (QStringList{"Nan", "Anna", "Jan", "Zoe"}));
        QVERIFY(removed.size() >= 1);
        QCOMPARE(reset.size(), 0);

        // The agent changes: it becomes a listed user; the map gains it.
        store->setAgentId(std::nullopt);
        QTRY_COMPARE(names(people).size(), 5);
        QTRY_COMPARE(located.count(), 4);
    }
};

QTEST_MAIN(TstPeople)
#include "tst_people.moc"
