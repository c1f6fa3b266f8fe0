// The open map services against the local chat server's stand-ins over
// loopback: the address lookup (alone and behind the store's address save),
// the address suggestions, and the map tiles with their disk cache.
#include "ScopedEnv.h"
#include "MessagingTestKit.h"

#include "MapTileLayer.h"
#include "platform/MapTileSource.h"
#include "platform/OpenMapServices.h"
#include "platform/ServiceAddresses.h"

#include <QJsonDocument>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace MessagingTest;

namespace {

// The slash is added here, so callers pass the path without one: "nominatim" gives the server's
// base address followed by /nominatim.
QString at(const LocalServer &s, const char *path) { return baseText(s) + QLatin1Char('/') + QLatin1String(path); }

// The log also holds entries that are not requests, so the event is checked as well. Tile paths
// differ for each tile, which is why this matches a prefix such as "tiles/" and not one exact
// path. The entries are copied, in the order of the log.
QList<LocalServer::LogEntry> startingWith(const LocalServer &s, const QString &prefix)
{
    QList<LocalServer::LogEntry> out;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.path.startsWith(prefix))
            out.append(e);
    return out;
}

// Lets a test start a lookup and go on while it runs. The outer optional is set once the lookup
// has ended; the inner one is empty if it failed and holds a list, perhaps an empty one, if it was
// answered. The address is taken by value so that it lives in the coroutine across the suspension;
// the geocoder and the target of out must outlive the lookup.
QCoro::Task<> lookInto(NominatimGeocoder *geocoder, QString address, std::optional<std::optional<QList<GeoPlace>>> *out)
{
    *out = co_await geocoder->geocode(address);
}

// Writes each suggestion as "title | subtitle". The separator is added even when the subtitle is
// empty, so a country alone reads "Belgium | ".
QStringList titles(const QList<AddressSuggestion> &list)
{
    QStringList out;
    for (const auto &s : list)
        out << s.title + QStringLiteral(" | ") + s.subtitle;
    return out;
}

} // namespace

class TstMapServices : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and again for each data row, so the cases
    // that make a service fail on purpose must also get by without a warning.
    void init() { TestSupport::failOnAnyWarning(); }

    // Each address is a setting with an environment override; the environment wins.
    void addressesFromSettingAndEnvironment()
    {
        Installation inst;
        // An empty variable counts as no override: with both emptied, the addresses below come
        // from the defaults, whatever the surrounding environment had set.
        TestSupport::ScopedEnv tiles(ServiceAddresses::kTileEnv, QByteArray());
        TestSupport::ScopedEnv geocoder(ServiceAddresses::kGeocoderEnv, QByteArray());
        QCOMPARE(ServiceAddresses::tileTemplate(), QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
        QCOMPARE(ServiceAddresses::geocoderBase(), QStringLiteral("https://nominatim.openstreetmap.org"));
        // The capture address has no built-in default and reads as empty until one is given.
        QCOMPARE(ServiceAddresses::captureBase(), QString());
        inst.defaults().setValue(QString::fromLatin1(ServiceAddresses::kGeocoderSetting), QStringLiteral("http://127.0.0.1:9/n/"));
        // The setting ends in a slash and is read back without it.
        QCOMPARE(ServiceAddresses::geocoderBase(), QStringLiteral("http://127.0.0.1:9/n"));
        {
            // Hides the setting only until the end of this block. The earlier, empty value is then
            // back and the setting counts again, which also shows that the address is worked out
            // on each call and not kept from the first one.
            TestSupport::ScopedEnv over(ServiceAddresses::kGeocoderEnv, "http://127.0.0.1:8/env");
            QCOMPARE(ServiceAddresses::geocoderBase(), QStringLiteral("http://127.0.0.1:8/env"));
        }
        QCOMPARE(ServiceAddresses::geocoderBase(), QStringLiteral("http://127.0.0.1:9/n"));
        QVERIFY(ServiceAddresses::userAgent().startsWith("Velloran/"));
    }

    void lookupPlacesAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");       // a fault's status, 0 none
        QTest::addColumn<int>("places");       // -1: the lookup failed
        QTest::addColumn<double>("lat");
        QTest::newRow("known address") << "Grand-Place 1, Brussels" << 0 << 1 << 50.8467;
        QTest::newRow("several places, best first") << "Brussels" << 0 << 5 << 50.8467;
        // An unescaped "&" would end the q parameter after "12 ", so the address has to be
        // percent-encoded on its way out. The lookup succeeds with no places, which is not the
        // same as failing.
        QTest::newRow("typed characters arrive as typed") << "Rue Neuve 12 & Co + 100%" << 0 << 0 << 0.0;
        QTest::newRow("nothing found") << "Nowhere Lane 9" << 0 << 0 << 0.0;
        QTest::newRow("service error") << "Brussels" << 503 << -1 << 0.0;
    }

    void lookupPlacesAddresses()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(int, places);
        QFETCH(double, lat);
        auto B = server();
        // Status 0 stands for no fault in the data rows, so the server is left alone for them.
        if (status)
            B->addFault({.method = "GET", .path = QStringLiteral("nominatim/search"), .status = status});
        NominatimGeocoder geocoder(at(*B, "nominatim"));
        const auto found = QCoro::waitFor(geocoder.geocode(address));
        // Zero places is still an answer: only the -1 row expects an empty optional. The two must
        // stay apart, since one means "no such address" and the other "could not ask".
        QCOMPARE(found.has_value(), places >= 0);
        if (found) {
            QCOMPARE(found->size(), places);
            if (places > 0)
                QCOMPARE(*found->first().latitude, lat);
        }
        // One request in every row, the 503 one included: a failed lookup is not tried again by
        // itself.
        const auto logged = requests(*B, QStringLiteral("nominatim/search"));
        QCOMPARE(logged.size(), 1);
        QVERIFY(logged.first().header("User-Agent").startsWith("Velloran/"));
        // The query is taken out still encoded and decoded only per item. Decoding it first would
        // turn %26 into "&" and split "Rue Neuve 12 & Co + 100%" into two items.
        const QUrlQuery query(QUrl(QString::fromLatin1(logged.first().target)).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), address);
        QCOMPARE(query.queryItemValue(QStringLiteral("format")), QStringLiteral("jsonv2"));
        QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QString::number(NominatimGeocoder::kLimit));
    }

    // A lookup still running is cancelled by the next one, which alone answers.
    void newerLookupCancelsOlder()
    {
        auto B = server();
        // The delay is used up by one request, so it holds the first lookup and lets the second
        // through at once.
        B->addFault({.method = "GET", .path = QStringLiteral("nominatim/search"), .delayMs = 3000});
        NominatimGeocoder geocoder(at(*B, "nominatim"));
        std::optional<std::optional<QList<GeoPlace>>> first, second;
        auto a = lookInto(&geocoder, QStringLiteral("Brussels"), &first);
        // Without this wait the second lookup could start before the first had reached the server,
        // and the delay would then fall on the wrong one.
        QTRY_COMPARE(B->faultsLeft(), 0);  // the first is at the server, held
        auto b = lookInto(&geocoder, QStringLiteral("Meir 78, Antwerp"), &second);
        QTRY_VERIFY(first.has_value() && second.has_value());
        // The cancelled lookup still ends and reports a failure, so a caller awaiting it is not
        // left hanging. Had it run on, it would have come back after three seconds with a list.
        QVERIFY(!first->has_value());
        QVERIFY(second->has_value());
        QCOMPARE((*second)->size(), 1);
        QCOMPARE(*(*second)->first().longitude, 4.4093);
    }

    // The store's address save: located addresses carry their coordinates; others
    // are saved with the Part's message.
    void storeSavesLocatedAddress()
    {
        Installation inst;
        auto B = server();
        const qint64 U = B->addUser(QStringLiteral("Ann"));
        auto s = inst.start();
        User me;
        me.id = U;
        me.username = QStringLiteral("Ann");
        s->setMe(me);
        s->setServerURLString(baseText(*B));
        s->setToken(B->tokenFor(U));
        s->setGeocoder(std::make_shared<NominatimGeocoder>(at(*B, "nominatim")));

        QVERIFY(QCoro::waitFor(s->updateAddress(QStringLiteral("Avenue Louise 54, Brussels"))));
        QVERIFY(!s->lastError());
        QCOMPARE(s->me()->lat, std::optional<double>(50.8329));
        QCOMPARE(s->me()->lon, std::optional<double>(4.3616));
        // The list is a snapshot of the log, so it is fetched again after the second save; last()
        // is then the newest PATCH.
        auto patches = requests(*B, QStringLiteral("api/me"), "PATCH");
        QCOMPARE(QJsonDocument::fromJson(patches.last().body).object().value(QStringLiteral("lat")).toDouble(), 50.8329);

        // The save succeeds although the lookup finds nothing. The missing position is reported
        // through lastError() and not through the result.
        QVERIFY(QCoro::waitFor(s->updateAddress(QStringLiteral("Nowhere Lane 9"))));
        QCOMPARE(s->lastError(), std::optional<QString>(QStringLiteral("Address saved, but it couldn't be located on the map")));
        patches = requests(*B, QStringLiteral("api/me"), "PATCH");
        // The key itself must be absent: contains() is also true for a key whose value is null.
        QVERIFY(!QJsonDocument::fromJson(patches.last().body).object().contains(QStringLiteral("lat")));
    }

    void suggestionsFromService_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("street and number") << "Rue Neuve" << QStringList{QStringLiteral("Rue Neuve 12 | 1000 Brussels, Belgium")};
        // With a name present, the name becomes the title and the street and number move to the
        // front of the subtitle; without one, as in the row above, street and number are the
        // title.
        QTest::newRow("named place") << "atomium"
                                     << QStringList{QStringLiteral("Atomium | Place de l'Atomium 1, 1020 Brussels, Belgium")};
        // No match arrives as resultsReady with an empty list, not as failed().
        QTest::newRow("none") << "Zzyzx" << QStringList{};
    }

    void suggestionsFromService()
    {
        QFETCH(QString, fragment);
        QFETCH(QStringList, expected);
        auto B = server();
        PhotonAddressSearch search(at(*B, "photon"));
        // The spy has to exist before the fragment is set, or a signal sent in between would be
        // missed.
        QSignalSpy results(&search, &AddressSearchBackend::resultsReady);
        search.setQueryFragment(fragment);
        QVERIFY(results.wait(5000));
        QCOMPARE(titles(results.first().first().value<QList<AddressSuggestion>>()), expected);
        const auto logged = requests(*B, QStringLiteral("photon/api"));
        QCOMPARE(logged.size(), 1);
        QVERIFY(logged.first().header("User-Agent").startsWith("Velloran/"));
    }

    // A new fragment cancels the search still running; a failure gives failed().
    void suggestionsCancelledAndFailed()
    {
        auto B = server();
        B->addFault({.method = "GET", .path = QStringLiteral("photon/api"), .delayMs = 3000});
        PhotonAddressSearch search(at(*B, "photon"));
        QSignalSpy results(&search, &AddressSearchBackend::resultsReady);
        QSignalSpy failed(&search, &AddressSearchBackend::failed);
        search.setQueryFragment(QStringLiteral("Bru"));
        // As with the lookups, the first search must have taken the delay before the next fragment
        // replaces it.
        QTRY_COMPARE(B->faultsLeft(), 0);
        search.setQueryFragment(QStringLiteral("Meir"));
        QVERIFY(results.wait(5000));
        // Leaves time for a stray signal from the cancelled search. Its cancellation must show
        // neither as a second result nor as a failure.
        QTest::qWait(50);
        QCOMPARE(results.size(), 1);
        QCOMPARE(titles(results.first().first().value<QList<AddressSuggestion>>()),
                 QStringList{QStringLiteral("Meir 78 | 2000 Antwerp, Belgium")});
        QCOMPARE(failed.size(), 0);

        B->addFault({.method = "GET", .path = QStringLiteral("photon/api"), .status = 500});
        // The same fragment as before is searched again: it is neither skipped as unchanged nor
        // answered from the earlier result.
        search.setQueryFragment(QStringLiteral("Meir"));
        QVERIFY(failed.wait(5000));
        QCOMPARE(results.size(), 1);
        // cancel() stops a running search without an answer.
        B->addFault({.method = "GET", .path = QStringLiteral("photon/api"), .delayMs = 500});
        search.setQueryFragment(QStringLiteral("Meir"));
        search.cancel();
        // Longer than the 500 ms delay, so an answer that cancel() had not stopped would have
        // arrived by now. The counts below are still those of the earlier searches.
        QTest::qWait(800);
        QCOMPARE(results.size(), 1);
        QCOMPARE(failed.size(), 1);
    }

    // Tiles: two downloads at most, a User-Agent, only the wanted ones, and a
    // disk cache that serves fresh tiles without asking the server.
    void tilesTwoAtATimeAndCached()
    {
        auto B = server();
        QTemporaryDir cache;
        const QString tmpl = at(*B, "tiles") + QStringLiteral("/{z}/{x}/{y}.png");
        // times = 0 keeps the fault in force for each matching request. The 150 ms keep downloads
        // running long enough for the counts below to be seen.
        B->addFault({.method = "GET", .path = QStringLiteral("tiles/*/*/*"), .times = 0, .delayMs = 150});
        {
            MapTileSource source(tmpl, cache.path());
            QSignalSpy ready(&source, &MapTileSource::tileReady);
            QList<TileKey> wanted;
            for (int x = 0; x < 6; ++x)
                wanted << TileKey{4, x, 5};
            source.want(wanted);
            // Downloads start inside want() itself, before the event loop runs: of six tiles two
            // are under way and four wait.
            QCOMPARE(source.downloading(), 2);
            QCOMPARE(source.queued(), 4);
            // The view moved on: the four not yet started are no longer wanted.
            source.want({TileKey{4, 9, 9}});
            // Three tiles arrive: x = 0 and x = 1, which were already downloading and are allowed
            // to finish, and the newly wanted (9, 9).
            QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 3, 5000);
            QCOMPARE(source.mostAtOnce(), 2);
            QVERIFY(!source.tile(TileKey{4, 9, 9}).isNull());
            QCOMPARE(source.tile(TileKey{4, 9, 9}).size(), QSize(256, 256));
            // Column 3 was still queued when the second want() replaced the list, so it was
            // dropped without a request.
            QVERIFY(source.tile(TileKey{4, 3, 5}).isNull());
            const auto logged = startingWith(*B, QStringLiteral("tiles/"));
            QCOMPARE(logged.size(), 3);
            for (const auto &e : logged)
                QVERIFY(e.header("User-Agent").startsWith("Velloran/"));

            // A tile the server does not have fails, and is not asked for again at once.
            QSignalSpy failed(&source, &MapTileSource::tileFailed);
            // Level 2 is four tiles wide, columns 0 to 3, so column 7 lies outside the world.
            source.want({TileKey{2, 7, 1}});
            QVERIFY(failed.wait(5000));
            source.want({TileKey{2, 7, 1}});
            QCOMPARE(source.downloading(), 0);
        }
        // The first source is gone with its memory, so the next one can have the tile only from
        // the shared folder or from the server; the emptied log tells which.
        B->clearLogs();
        MapTileSource again(tmpl, cache.path());
        QSignalSpy ready(&again, &MapTileSource::tileReady);
        again.want({TileKey{4, 9, 9}});
        // wait() counts only signals sent after it is called, so a tile from the disk has to be
        // announced from the event loop and not from within want().
        QVERIFY(ready.wait(5000));
        QVERIFY(startingWith(*B, QStringLiteral("tiles/")).isEmpty());
    }

    // An answer that never ends: read whole once finished, it ends as soon as it
    // passes its limit (4 MB for lookups and suggestions, a tile's for a tile).
    void endlessAnswersEnd()
    {
        auto B = server();
        // 64 << 20 is 67,108,864, sixteen times the 4 MB limit, so reading on to the end would go
        // far past it.
        const LocalServer::Fault endless{.method = "GET", .endless = qint64(64) << 20};
        // Each fault is added just before the request it is meant for, as a copy of the common one
        // with its own path.
        auto on = [&](const char *path) {
            LocalServer::Fault f = endless;
            f.path = QLatin1String(path);
            B->addFault(f);
        };
        on("nominatim/search");
        NominatimGeocoder geocoder(at(*B, "nominatim"));
        std::optional<std::optional<QList<GeoPlace>>> looked;
        auto task = lookInto(&geocoder, QStringLiteral("Meir 78, Antwerp"), &looked);
        QTRY_VERIFY_WITH_TIMEOUT(looked.has_value(), 10000);
        // The outer optional is set, so the lookup has ended; the inner one is empty, so the part
        // read up to the limit is not passed off as an answer.
        QCOMPARE(*looked, std::nullopt);

        on("photon/api");
        PhotonAddressSearch search(at(*B, "photon"));
        QSignalSpy failed(&search, &AddressSearchBackend::failed);
        search.setQueryFragment(QStringLiteral("Meir"));
        QVERIFY(failed.wait(10000));

        on("tiles/*/*/*");
        QTemporaryDir cache;
        MapTileSource tiles(at(*B, "tiles") + QStringLiteral("/{z}/{x}/{y}.png"), cache.path());
        QSignalSpy tileFailed(&tiles, &MapTileSource::tileFailed);
        tiles.want({TileKey{3, 1, 1}});
        QVERIFY(tileFailed.wait(10000));
    }

    // A tile wanted more than once (a view wider than the world shows it several
    // times) is fetched once, and it takes one of the two downloads, not more.
    void aTileWantedTwiceIsFetchedOnce()
    {
        auto B = server();
        QTemporaryDir cache;
        B->addFault({.method = "GET", .path = QStringLiteral("tiles/*/*/*"), .times = 0, .delayMs = 150});
        MapTileSource source(at(*B, "tiles") + QStringLiteral("/{z}/{x}/{y}.png"), cache.path());
        QSignalSpy ready(&source, &MapTileSource::tileReady);
        const TileKey world{0, 0, 0}, a{1, 0, 0}, b{1, 1, 0};
        // Six entries but three different tiles: two start and one waits. Counting the repeats
        // would leave four in the queue.
        source.want({world, world, world, a, a, b});
        QCOMPARE(source.downloading(), 2);
        QCOMPARE(source.queued(), 1);
        // Wanted again while it downloads: not fetched again.
        source.want({world, a, b, world});
        QCOMPARE(source.downloading(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 3, 5000);
        QCOMPARE(source.mostAtOnce(), 2);
        QStringList paths;
        for (const auto &e : startingWith(*B, QStringLiteral("tiles/")))
            paths << e.path;
        // Two downloads run side by side, so the order of the log is not fixed. Sorting keeps
        // duplicates, and a tile fetched twice would still make the lists differ.
        paths.sort();
        QCOMPARE(paths, (QStringList{QStringLiteral("tiles/0/0/0.png"), QStringLiteral("tiles/1/0/0.png"),
                                     QStringLiteral("tiles/1/1/0.png")}));
    }

    // While the tiles of a new level load, the coarser tile in memory stands in
    // for them, enlarged; with none, nothing is drawn there (the grid shows).
    void coarserTileStandsInWhileLoading()
    {
        constexpr double pi = 3.14159265358979323846;
        auto B = server();
        QTemporaryDir cache;
        MapTileSource source(at(*B, "tiles") + QStringLiteral("/{z}/{x}/{y}.png"), cache.path());
        // The level-4 tiles are held at the server for the whole test.
        B->addFault({.method = "GET", .path = QStringLiteral("tiles/4/*/*"), .times = 0, .delayMs = 20000});
        // The level-3 tile is in memory before the map asks for level 4.
        QSignalSpy ready(&source, &MapTileSource::tileReady);
        source.want({TileKey{3, 4, 2}});
        QVERIFY(ready.wait(5000));
        MapCamera cam;
        cam.setWidth(256);
        cam.setHeight(256);
        // The middle of level-3 tile (4, 2), at level 4 (a 4096-pixel world).
        cam.setRegion(55.78, 22.5, 1, 1);
        // The world is 2π · scale pixels wide, so this factor makes it 4096 = 256 · 2^4, the width
        // of level 4. Zooming about (128, 128), the middle of the view, keeps the chosen place in
        // the centre.
        cam.zoom(4096 / (2 * pi * cam.scale()), 128, 128);
        MapTileLayer layer;
        layer.setSource(&source);
        layer.setSize(QSizeF(256, 256));
        layer.setCamera(&cam);
        // The middle of level-3 tile (4, 2) is the corner at (9, 5) on level 4, so the view covers
        // a quarter each of tiles (8, 4), (9, 4), (8, 5) and (9, 5). All four lie within the one
        // coarser tile, which therefore fills the whole view.
        QCOMPARE(layer.neededTiles(), 4);
        QCOMPARE(layer.shownTiles(), 0);  // none of its own yet
        const auto painted = [&layer] {
            // The image starts out transparent, so a pixel's alpha tells whether the layer drew
            // there: 255 where a tile covers it, 0 where nothing does.
            QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            layer.paint(&painter);
            return image;
        };
        const QImage image = painted();
        for (const QPoint p : {QPoint(5, 5), QPoint(128, 128), QPoint(250, 250)})
            QCOMPARE(qAlpha(image.pixel(p)), 255);
        // Elsewhere no coarser tile is in memory: nothing is drawn.
        cam.setRegion(-40, -100, 1, 1);
        // setRegion() has set a new scale, so the factor is worked out afresh. This centre lies in
        // level-3 tile (1, 4), which was not fetched.
        cam.zoom(4096 / (2 * pi * cam.scale()), 128, 128);
        QCOMPARE(qAlpha(painted().pixel(128, 128)), 0);
    }

    // The services' answers as the app reads them, odd ones included.
    void answersRead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("read");  // places "lat,lon;…" ("-" a place without them), or "none"
        QTest::newRow("text coordinates") << QByteArray(R"([{"lat":"50.5","lon":"4.25"}])") << "50.5,4.25";
        QTest::newRow("number coordinates") << QByteArray(R"([{"lat":-33.9,"lon":151.2}])") << "-33.9,151.2";
        // A place with half a position, or with a latitude beyond 90, stays in the list but loses
        // both coordinates. 0,0 is a valid position and must not be taken for a missing one.
        QTest::newRow("one missing, one out of range")
            << QByteArray(R"([{"lat":"1"},{"lat":"91","lon":"0"},{"lat":"0","lon":"0"}])") << "-;-;0,0";
        QTest::newRow("empty list") << QByteArray("[]") << "";
        // Valid JSON that is not a list counts as no answer, unlike the empty list above, which is
        // an answer without places.
        QTest::newRow("an error object") << QByteArray(R"({"error":"rate limited"})") << "none";
        QTest::newRow("not JSON") << QByteArray("<html>") << "none";
    }

    void answersRead()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, read);
        const auto places = OpenMapParse::places(body);
        QString got = QStringLiteral("none");
        if (places) {
            QStringList parts;
            // Only the latitude is tested before both are read, which relies on the parser setting
            // the two together or not at all. QString::number() keeps six significant digits, so
            // coordinates in the rows must not have more.
            for (const GeoPlace &p : *places)
                parts << (p.latitude ? QString::number(*p.latitude) + QLatin1Char(',') + QString::number(*p.longitude)
                                     : QStringLiteral("-"));
            got = parts.join(QLatin1Char(';'));
        }
        QCOMPARE(got, read);
    }

    void suggestionsRead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("read");
        const auto feature = [](const char *props) {
            return QByteArray(R"({"type":"Feature","properties":)") + props + "}";
        };
        QTest::newRow("street, number, town")
            << QByteArray(R"({"features":[)" + feature(R"({"street":"Meir","housenumber":"78","postcode":"2000","city":"Antwerp","country":"Belgium"})") + "]}")
            << QStringList{QStringLiteral("Meir 78 | 2000 Antwerp, Belgium")};
        // The name equals the town, which is then left out of the subtitle so that it does not
        // appear twice.
        QTest::newRow("a town alone")
            << QByteArray(R"({"features":[)" + feature(R"({"name":"Ghent","city":"Ghent","country":"Belgium"})") + "]}")
            << QStringList{QStringLiteral("Ghent | Belgium")};
        QTest::newRow("a country alone")
            << QByteArray(R"({"features":[)" + feature(R"({"country":"Belgium"})") + "]}")
            << QStringList{QStringLiteral("Belgium | ")};
        // A feature with no usable property is dropped, but the answer remains a valid, empty
        // list. The row below, without "features", gives no list at all.
        QTest::newRow("nothing to show is skipped")
            << QByteArray(R"({"features":[)" + feature("{}") + "]}") << QStringList{};
        QTest::newRow("no feature list") << QByteArray(R"({"message":"bad request"})") << QStringList{QStringLiteral("none")};
    }

    void suggestionsRead()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, read);
        const auto found = OpenMapParse::suggestions(body);
        // "none" cannot be mistaken for a suggestion, since titles() puts " | " into each entry.
        QCOMPARE(found ? titles(*found) : QStringList{QStringLiteral("none")}, read);
    }

    void tileAddresses()
    {
        // Three different numbers, so a swapped column and row would show. What follows the
        // placeholders, here a query, is kept.
        QCOMPARE(MapTileSource::tileUrl(QStringLiteral("https://t.example/{z}/{x}/{y}.png?k=1"), TileKey{3, 4, 5}),
                 QUrl(QStringLiteral("https://t.example/3/4/5.png?k=1")));
    }
};

// Unlike QTEST_GUILESS_MAIN, this creates a GUI application object when Qt Gui is in use, for the
// map layer and the tile images.
QTEST_MAIN(TstMapServices)
#include "tst_map_services.moc"
