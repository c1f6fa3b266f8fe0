// The people screen in the app's window (the 320-wide left column) over a real
// Store and the local chat server: reached through the "joined" banner, its
// rows, second lines and markers, the search, the map's first region, the
// header and halves in light, dark and French, a presence change, and opening
// a conversation from a row (success, failure, extra server).
#include "UiTestKit.h"

#include "LocatedModel.h"
#include "MapCamera.h"
#include "PeopleModel.h"
#include "IconProvider.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QQuickView>

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kHour = 3600 * 1000;

QStringList texts(const QList<QQuickItem *> &items)
{
    QStringList out;
    for (QQuickItem *i : items)
        out << i->property("text").toString();
    return out;
}

// The users of the people screen's examples, made on the server before Ann
// signs in, so the store reads them in this order.
struct People : UiTest::Shell {
    qint64 ann = 0, agent = 0, anna = 0, jan = 0, nan = 0, bob = 0, eve = 0;

    People()
    {
        Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
        const qint64 twoHoursAgo = Timing::instance().nowMs() - 2 * kHour;
        ann = server->addUser(QStringLiteral("Ann"));
        agent = server->addUser(QStringLiteral("Agent"), true);
        server->setAgentUser(agent);
        anna = server->addUser(QStringLiteral("Anna"));
        jan = server->addUser(QStringLiteral("Jan"));
        nan = server->addUser(QStringLiteral("Nan"));
        bob = server->addUser(QStringLiteral("Bob"));
        eve = server->addUser(QStringLiteral("Eve"));
        server->setUserFields(ann, {{"lat", 11}, {"lon", 20.02}});
        server->setUserFields(agent, {{"lat", 0}, {"lon", 0}});
        server->setUserFields(anna, {{"lat", 10}, {"lon", 20}, {"address", "Ghent"}});
        server->setUserFields(jan, {{"lat", 12}, {"lon", 20.04}, {"address", "Leuven"}});
        server->setUserFields(nan, {{"address", ""}, {"lastSeen", twoHoursAgo}});
        server->setUserFields(bob, {{"address", "Annecy"}});
        server->setUserFields(eve, {{"lastSeen", 0}});
        // One conversation, so the join-code prompt stays away.
        server->createDirect(ann, bob);
        signIn(QStringLiteral("Ann"));
        load();
        server->pushEvent(QJsonObject{{"type", "presenceSnapshot"}, {"onlineIds", QJsonArray{anna}}});
        QTRY_VERIFY(store->isOnline(anna));
    }
    ~People() { Timing::instance().setVirtual(false); }

    // Through the banner that Zoe's arrival raises.
    void openThroughBanner()
    {
        server->addUser(QStringLiteral("Zoe"));
        QTRY_VERIFY(find(QStringLiteral("bannerCard")) && find(QStringLiteral("bannerCard"))->isVisible());
        Timing::instance().advance(3s);
        UiTest::click(window, find(QStringLiteral("bannerCard")));
        QTRY_COMPARE(store->section(), AppSection(AppSection::contacts));
        QTRY_VERIFY(find(QStringLiteral("peopleModule")));
        QTRY_COMPARE(rows().size(), 6);
        QTest::qWait(50);
    }
    QList<QQuickItem *> rows() const
    {
        // The rows the list shows (delegates it keeps for reuse are left out).
        QQuickItem *list = find(QStringLiteral("peopleList"));
        QList<QQuickItem *> out;
        if (!list)
            return out;
        for (int i = 0; i < list->property("count").toInt(); ++i) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
            if (row && row->isVisible())
                out << row;
        }
        return out;
    }
    QStringList rowNames() const
    {
        QStringList out;
        for (QQuickItem *row : rows())
            out << UiTest::itemsNamed(row, QStringLiteral("personName")).value(0)->property("text").toString();
        return out;
    }
    QQuickItem *row(const QString &name) const
    {
        for (QQuickItem *r : rows())
            if (r->property("username").toString() == name)
                return r;
        return nullptr;
    }
    QString second(const QString &name) const
    {
        QQuickItem *line = UiTest::itemsNamed(row(name), QStringLiteral("personSecond")).value(0);
        return line->isVisible() ? line->property("text").toString() : QStringLiteral("<none>");
    }
    QQuickItem *map() const { return find(QStringLiteral("peopleMap")); }
    MapCamera *camera() const { return map()->property("camera").value<MapCamera *>(); }
    QStringList markerNames() const
    {
        QStringList out;
        for (QQuickItem *m : UiTest::itemsNamed(map(), QStringLiteral("marker")))
            out << m->property("username").toString();
        return out;
    }
    void typeSearch(const QString &text)
    {
        QQuickItem *field = find(QStringLiteral("peopleSearch"));
        field->setProperty("text", QString());
        UiTest::click(window, field);
        UiTest::typeText(window, text);
        QTRY_COMPARE(field->property("text").toString(), text);
    }
    bool shots(const QString &name)
    {
        QTest::qWait(40);
        bool ok = UiTest::saveShot(*window, name + QStringLiteral("_light"));
        const AppDesign design = store->design();
        store->setDesign(AppDesign::Grey);
        ok = QTest::qWaitFor([] { return Theme::instance()->dark(); }) && ok;
        QTest::qWait(40);
        ok = UiTest::saveShot(*window, name + QStringLiteral("_dark")) && ok;
        store->setDesign(design);
        return QTest::qWaitFor([] { return !Theme::instance()->dark(); }) && ok;
    }
};

int chatPosts(const LocalServer &s)
{
    int n = 0;
    for (const auto &e : s.requestLog())
        n += e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats");
    return n;
}

} // namespace

class TstPeopleUi : public QObject {
    Q_OBJECT
private slots:
    void init() { TestSupport::failOnAnyWarning(); }

    // The banner leads to the list: rows in the store's order without Ann and
    // the agent, each with its second line; markers for Ann, Anna and Jan; the
    // first region; the header 44 down and the two halves of the 320 column.
    void listMapAndLayout()
    {
        People p;
        p.openThroughBanner();
        // The store's order: a joined user is filed in by name (the store sorts
        // its list when a new user arrives), and the screen never sorts.
        QCOMPARE(p.rowNames(), (QStringList{"Anna", "Bob", "Eve", "Jan", "Nan", "Zoe"}));
        QCOMPARE(p.second("Anna"), QStringLiteral("Online"));
        QCOMPARE(UiTest::itemsNamed(p.row("Anna"), QStringLiteral("personSecond")).value(0)->property("color").value<QColor>().rgba(),
                 Theme::instance()->greenText().rgba());
        QVERIFY(UiTest::itemsNamed(p.row("Anna"), QStringLiteral("personDot")).value(0)->isVisible());
        QVERIFY(!UiTest::itemsNamed(p.row("Jan"), QStringLiteral("personDot")).value(0)->isVisible());
        QCOMPARE(p.second("Jan"), QStringLiteral("Leuven"));
        QCOMPARE(p.second("Nan"), QStringLiteral("Last seen 2 hours ago"));
        QCOMPARE(p.second("Bob"), QStringLiteral("Annecy"));
        QCOMPARE(p.second("Eve"), QStringLiteral("<none>"));

        QTRY_COMPARE(p.markerNames(), (QStringList{"Ann", "Anna", "Jan"}));
        MapCamera *cam = p.camera();
        QCOMPARE(cam->centerLat(), 11.0);
        QVERIFY(qAbs(cam->centerLon() - 20.02) < 1e-9);
        QVERIFY(qAbs(cam->latSpan() - 3) < 1e-9);
        QVERIFY(qAbs(cam->lonSpan() - 0.1) < 1e-9);
        // Markers sit where the camera puts their users (their layer on whole pixels).
        const auto markersPlaced = [&] {
            for (QQuickItem *m : UiTest::itemsNamed(p.map(), QStringLiteral("marker"))) {
                const QPointF at = cam->point(m->property("lat").toDouble(), m->property("lon").toDouble());
                const QPointF shown = m->mapToItem(p.map(), QPointF(16, 16));
                if (qAbs(shown.x() - at.x()) > 0.51 || qAbs(shown.y() - at.y()) > 0.51)
                    return false;
            }
            return true;
        };
        QVERIFY(markersPlaced());
        // A pan moves the layer; once it has gone far enough the markers are placed anew.
        for (int i = 0; i < 12; ++i) {
            cam->pan(31.3, -17.7);
            QVERIFY(markersPlaced());
        }
        cam->setRegion(11, 20.02, 3, 0.1);

        QQuickItem *screen = p.find(QStringLiteral("peopleModule"));
        QCOMPARE(screen->width(), 320.0);
        QQuickItem *title = p.find(QStringLiteral("moduleTitle"));
        QCOMPARE(title->mapToItem(screen, QPointF(0, 0)), QPointF(24, 44));
        QCOMPARE(title->property("text").toString(), QStringLiteral("People"));
        QQuickItem *list = p.find(QStringLiteral("splitList"));
        QQuickItem *divider = p.find(QStringLiteral("splitDivider"));
        QVERIFY(qAbs(list->width() - 160) <= 1);
        QVERIFY(qAbs(p.map()->width() - 160) <= 1);
        QCOMPARE(divider->width(), 1.0);
        QVERIFY(divider->mapToItem(screen, QPointF(0, 0)).x() >= list->width());
        QVERIFY(p.map()->mapToItem(screen, QPointF(0, 0)).x() > divider->mapToItem(screen, QPointF(0, 0)).x());
        QVERIFY(p.shots(QStringLiteral("people_list")));

        // A presence change reaches one row.
        auto *model = screen->property("people").value<PeopleModel *>();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        p.server->pushEvent(QJsonObject{{"type", "presence"}, {"userId", p.jan}, {"online", true}});
        QTRY_COMPARE(p.second("Jan"), QStringLiteral("Online"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 3);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 3);
        QCOMPARE(reset.size(), 0);

        // In French the header is translated; "Online" is the framework's key.
        p.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("fr")).value());
        QTRY_VERIFY(p.find(QStringLiteral("moduleTitle"))
                    && p.find(QStringLiteral("moduleTitle"))->property("text").toString() == QStringLiteral("Personnes"));
        QTRY_COMPARE(p.rows().size(), 6);
        QCOMPARE(p.second("Anna"), QStringLiteral("Online"));
        QTest::qWait(50);
        QVERIFY(UiTest::saveShot(*p.window, QStringLiteral("people_list_fr")));
    }

    // The search keeps names holding the trimmed, lower-cased query; the map
    // and its camera stay as they were.
    void search()
    {
        People p;
        p.openThroughBanner();
        QTRY_COMPARE(p.markerNames().size(), 3);
        MapCamera *cam = p.camera();
        const int revision = cam->revision();
        p.typeSearch(QStringLiteral("  AN "));
        QTRY_COMPARE(p.rowNames(), (QStringList{"Anna", "Jan", "Nan"}));
        QCOMPARE(p.markerNames(), (QStringList{"Ann", "Anna", "Jan"}));
        QCOMPARE(p.camera(), cam);
        QCOMPARE(cam->revision(), revision);
        QVERIFY(p.shots(QStringLiteral("people_search_an")));
        p.typeSearch(QStringLiteral("   "));
        QTRY_COMPARE(p.rowNames().size(), 6);
        QCOMPARE(p.camera(), cam);
        QCOMPARE(cam->revision(), revision);
    }

    // A further located user rebuilds the map on the new region; a moved
    // marker keeps the camera where the user left it.
    void mapFollowsPositions()
    {
        People p;
        p.openThroughBanner();
        QTRY_COMPARE(p.markerNames().size(), 3);
        MapCamera *cam = p.camera();
        cam->pan(10, 10);
        const double lat = cam->centerLat();
        p.server->setUserFields(p.jan, {{"lat", 12.5}}, QStringLiteral("userUpdated"));
        QTRY_COMPARE(p.store->user(QStringLiteral("Jan"))->lat, std::optional<double>(12.5));
        QTest::qWait(30);
        QCOMPARE(p.camera(), cam);
        QCOMPARE(cam->centerLat(), lat);
        p.server->setUserFields(p.bob, {{"lat", 20}, {"lon", 20}}, QStringLiteral("userUpdated"));
        QTRY_COMPARE(p.markerNames().size(), 4);
        QCOMPARE(p.camera()->centerLat(), 15.0);  // between 10 and 20
        // Off the globe: listed, no marker, the region stays valid.
        p.server->setUserFields(p.eve, {{"lat", 200}, {"lon", 5}}, QStringLiteral("userUpdated"));
        QTest::qWait(50);
        QCOMPARE(p.markerNames().size(), 4);
        QCOMPARE(p.rowNames().size(), 6);
        // Drag pans the map.
        const double lon = p.camera()->centerLon();
        QQuickItem *map = p.map();
        const QPoint from = map->mapToScene(QPointF(80, 500)).toPoint();
        QTest::mousePress(p.window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(p.window, from + QPoint(i * 8, 0), 10);
        QTest::mouseRelease(p.window, Qt::LeftButton, {}, from + QPoint(48, 0));
        QVERIFY(p.camera()->centerLon() < lon);
    }

    // Two fingers spread apart or squeezed together zoom about the point between
    // them, by the change of their distance; a touchpad pinch zooms too.
    void pinchZooms_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("spread") << 20 << 40;
        QTest::newRow("squeeze") << 40 << 20;
    }
    void pinchZooms()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        People p;
        p.openThroughBanner();
        QTRY_COMPARE(p.markerNames().size(), 3);
        QQuickItem *map = p.map();
        MapCamera *cam = p.camera();
        // Off the map's centre, so that a zoom about the wrong point shows.
        const QPoint mid = map->mapToScene(QPointF(map->width() / 2 - 25, map->height() / 2 + 40)).toPoint();
        const QPointF midOnMap = map->mapFromScene(QPointF(mid));
        const QPointF under = cam->coordinate(midOnMap.x(), midOnMap.y());
        const double lonSpan = cam->lonSpan(), latSpan = cam->latSpan();
        QPointingDevice *screen = QTest::createTouchDevice();
        const auto at = [&](int d) { return mid + QPoint(d, 0); };
        QTest::touchEvent(p.window, screen).press(0, at(-from)).press(1, at(from));
        const int step = to > from ? 2 : -2;
        // One move a frame, as fingers report them.
        for (int d = from + step; d != to + step; d += step) {
            QTest::touchEvent(p.window, screen).move(0, at(-d)).move(1, at(d));
            QTest::qWait(20);
        }
        QTest::touchEvent(p.window, screen).release(0, at(-to)).release(1, at(to));
        QCoreApplication::processEvents();
        const double factor = double(to) / from;
        QVERIFY2(qAbs(lonSpan / cam->lonSpan() - factor) < 0.02 * factor,
                 qPrintable(QString::number(lonSpan / cam->lonSpan())));
        QVERIFY(qAbs(latSpan / cam->latSpan() - factor) < 0.02 * factor);
        const QPointF still = cam->point(under.y(), under.x());
        QVERIFY2(QLineF(still, midOnMap).length() < 1.5, qPrintable(QStringLiteral("%1,%2").arg(still.x()).arg(still.y())));
        // The markers follow the new scale.
        for (QQuickItem *m : UiTest::itemsNamed(map, QStringLiteral("marker"))) {
            const QPointF want = cam->point(m->property("lat").toDouble(), m->property("lon").toDouble());
            QVERIFY(QLineF(m->mapToItem(map, QPointF(16, 16)), want).length() <= 0.75);
        }
        if (to > from) {
            QTest::qWait(40);
            QVERIFY(UiTest::saveShot(*p.window, QStringLiteral("people_map_pinched")));
        }

        // A touchpad pinch: each step scales by 1 + its value.
        QPointingDevice *pad = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
        const double before = cam->lonSpan();
        const QPointF global = p.window->mapToGlobal(QPointF(mid));
        const auto gesture = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent e(type, pad, 2, QPointF(mid), QPointF(mid), global, value, QPointF());
            QGuiApplication::sendEvent(p.window, &e);
        };
        const double v = to > from ? 0.05 : -0.05;
        gesture(Qt::BeginNativeGesture, 0);
        for (int i = 0; i < 10; ++i)
            gesture(Qt::ZoomNativeGesture, v);
        gesture(Qt::EndNativeGesture, 0);
        QCoreApplication::processEvents();
        const double padFactor = std::pow(1 + v, 10);
        QVERIFY2(qAbs(before / cam->lonSpan() - padFactor) < 0.02 * padFactor,
                 qPrintable(QString::number(before / cam->lonSpan())));
        const QPointF stillPad = cam->point(under.y(), under.x());
        QVERIFY(QLineF(stillPad, midOnMap).length() < 1.5);
    }

    // The screen and the sheet alone in a view of their own over the same store:
    // both load without warnings and show the store's data.
    void screensAlone()
    {
        People p;
        for (const QString &page : {QStringLiteral("PeopleModule"), QStringLiteral("UserProfileSheet")}) {
            if (page == QLatin1String("UserProfileSheet"))
                p.store->setProfileUser(*p.store->user(QStringLiteral("Jan")));
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/"));
            view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(320, 640);
            view.setSource(QUrl(QStringLiteral("qrc:/Velloran/Profile/") + page + QStringLiteral(".qml")));
            QCOMPARE(view.status(), QQuickView::Ready);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QTest::qWait(50);
            if (page == QLatin1String("PeopleModule")) {
                auto *model = view.rootObject()->property("people").value<PeopleModel *>();
                QCOMPARE(model->rowCount(), 5);  // Anna, Jan, Nan, Bob, Eve: no join here
                QCOMPARE(model->index(0).data(UserRowsModel::UsernameRole).toString(), QStringLiteral("Anna"));
            } else {
                QCOMPARE(UiTest::findObject(view.rootObject(), QStringLiteral("sheetName"))->property("text").toString(),
                         QStringLiteral("Jan"));
            }
            QVERIFY(UiTest::saveShot(view, QStringLiteral("alone_") + page));
        }
    }

    // A row or a marker opens the direct conversation: selection first,
    // section second.
    void rowOpensConversation_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::newRow("row") << false;
        QTest::newRow("marker") << true;
    }
    void rowOpensConversation()
    {
        QFETCH(bool, marker);
        People p;
        p.openThroughBanner();
        QStringList order;
        connect(p.store.get(), &Store::selectedChatIdChanged, p.store.get(), [&] { order << "selected"; });
        connect(p.store.get(), &Store::sectionChanged, p.store.get(), [&] { order << "section"; });
        QQuickItem *target = p.row("Jan");
        if (marker) {
            QTRY_COMPARE(p.markerNames().size(), 3);
            // Moved first, so that the click has to find the marker in its moved layer.
            p.camera()->pan(-7, 12);
            for (QQuickItem *m : UiTest::itemsNamed(p.map(), QStringLiteral("marker")))
                if (m->property("username").toString() == QLatin1String("Jan"))
                    target = m;
        }
        UiTest::click(p.window, target);
        QTRY_COMPARE(p.store->section(), AppSection(AppSection::people));
        QCOMPARE(order, (QStringList{"selected", "section"}));
        const auto chat = p.store->selectedChatId();
        QVERIFY(chat);
        bool found = false;
        for (const auto &e : p.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats")) {
                const QJsonObject body = QJsonDocument::fromJson(e.body).object();
                found = body.value("kind").toString() == QLatin1String("direct") && body.value("userId").toInteger() == p.jan;
            }
        QVERIFY(found);
        QTRY_VERIFY(!p.find(QStringLiteral("peopleModule")));
    }

    // The request fails: the shell's error bar shows it, nothing else moves.
    void rowFailureChangesNothing()
    {
        People p;
        p.openThroughBanner();
        p.server->addFault({.method = "POST", .path = "api/chats", .status = 500, .body = R"({"error":"boom"})"});
        const auto selected = p.store->selectedChatId();
        UiTest::click(p.window, p.row("Bob"));
        QTRY_COMPARE(chatPosts(*p.server), 1);
        QTRY_VERIFY(p.store->lastError().has_value());
        QCOMPARE(p.store->section(), AppSection(AppSection::contacts));
        QCOMPARE(p.store->selectedChatId(), selected);
        QTRY_VERIFY(p.find(QStringLiteral("errorBar")) && p.find(QStringLiteral("errorBar"))->isVisible());
    }
};

QTEST_MAIN(TstPeopleUi)
#include "tst_people_ui.moc"
