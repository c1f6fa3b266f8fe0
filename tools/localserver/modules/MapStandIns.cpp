/*
 * Answers map tile, address search and address suggestion requests from data held in the program,
 * so no outside service is called. Both lookups walk the same fixed place list and keep the
 * entries whose text contains every word of the query; they differ in the JSON they build. A tile
 * is drawn on request from its three coordinates, and its ETag comes from the same numbers, so a
 * client that already holds the tile is answered without drawing. The handlers keep no state
 * between requests.
 */
#include "modules/MapStandIns.h"

#include "core/Router.h"
#include "core/Service.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>

namespace localserver {

namespace {

// A plain address has an empty name, never a null one, since the code below reads the first
// character without a null check. Latitude comes before longitude here.
struct Place {
    const char *name;
    const char *street;
    const char *house;
    const char *postcode;
    const char *city;
    const char *country;
    double lat;
    double lon;
};

// A small list around the app's default map region, and a few capitals.
const QList<Place> &placeList()
{
    // Built on the first call and then shared, so the reference stays valid for callers. The order
    // matters: the search handler numbers places by position, so an entry inserted in the middle
    // renumbers those after it.
    static const QList<Place> list{
        {"Grand-Place", "Grand-Place", "1", "1000", "Brussels", "Belgium", 50.8467, 4.3525},
        {"", "Rue Neuve", "12", "1000", "Brussels", "Belgium", 50.8522, 4.3559},
        {"", "Avenue Louise", "54", "1050", "Brussels", "Belgium", 50.8329, 4.3616},
        {"", "Rue de la Loi", "16", "1000", "Brussels", "Belgium", 50.8443, 4.3667},
        {"Atomium", "Place de l'Atomium", "1", "1020", "Brussels", "Belgium", 50.8949, 4.3415},
        {"", "Meir", "78", "2000", "Antwerp", "Belgium", 51.2178, 4.4093},
        {"", "Korenmarkt", "4", "9000", "Ghent", "Belgium", 51.0545, 3.7210},
        {"", "Rue de Rivoli", "99", "75001", "Paris", "France", 48.8606, 2.3376},
        {"", "Unter den Linden", "77", "10117", "Berlin", "Germany", 52.5163, 13.3777},
        {"", "Baker Street", "221", "NW1 6XE", "London", "United Kingdom", 51.5238, -0.1586},
    };
    return list;
}

QString streetLine(const Place &p)
{
    return QString::fromUtf8(p.street) + QLatin1Char(' ') + QString::fromUtf8(p.house);
}

// One line such as "Rue Neuve 12, 1000 Brussels, Belgium". matches() searches this same text, so a
// change of format also changes which queries find a place.
QString displayName(const Place &p)
{
    QStringList parts;
    // An empty name must be skipped, or the joined text would begin with a stray ", ".
    if (*p.name)
        parts << QString::fromUtf8(p.name);
    parts << streetLine(p) << QString::fromUtf8(p.postcode) + QLatin1Char(' ') + QString::fromUtf8(p.city)
          << QString::fromUtf8(p.country);
    return parts.join(QStringLiteral(", "));
}

// Every word of the query (letters and digits, case ignored) appears in the place's text.
bool matches(const Place &p, const QString &query)
{
    // Both sides are case-folded, and a word may sit anywhere, even inside another word: "bru 12"
    // finds "Rue Neuve 12, 1000 Brussels, Belgium".
    const QString text = displayName(p).toCaseFolded();
    const QStringList words = query.toCaseFolded().split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    // Without this test an empty query would go through the loop with nothing to refuse it and
    // match every place.
    if (words.isEmpty())
        return false;
    for (const QString &w : words)
        if (!text.contains(w))
            return false;
    return true;
}

int limitOf(const HttpRequest &req, int fallback)
{
    // A limit that does not parse, or is zero or negative, gives the fallback; larger ones are
    // capped, so 200 becomes 50.
    bool ok = false;
    const int n = req.query(QStringLiteral("limit")).toInt(&ok);
    return ok && n > 0 ? std::min(n, 50) : fallback;
}

QByteArray tilePng(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    // A land colour that shifts a little from tile to tile, so that tiles tell apart.
    const int shade = int((unsigned(x) * 7u + unsigned(y) * 13u) % 16u);
    image.fill(QColor(236 - shade, 232 - shade / 2, 218));
    // Drawing text needs the fonts that a QGuiApplication sets up. Under a plain QCoreApplication
    // the cast gives null and the tile stays one flat colour.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255), 6));
        p.drawLine(0, 96, 256, 140);
        p.drawLine(150, 0, 110, 256);
        p.setPen(QPen(QColor(170, 200, 225), 10));
        p.drawLine(0, 210, 256, 190);
        p.setPen(QColor(200, 196, 186));
        // A one-pixel outline of width 255 ends on pixel 255, the last one in the image; 256 would
        // put the right and bottom edges outside.
        p.drawRect(0, 0, 255, 255);
        p.setPen(QColor(120, 116, 106));
        QFont f = p.font();
        f.setPixelSize(14);
        p.setFont(f);
        p.drawText(QRect(8, 8, 240, 20), Qt::AlignLeft, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    image.save(&buffer, "PNG");
    return buffer.data();
}

} // namespace

void installMapStandIns(Router &r)
{
    r.add("GET", QStringLiteral("tiles/*/*/*"), [](Ctx &c) {
        bool okZ = false, okX = false, okY = false;
        QString last = c.params.value(2);
        // The last part of the path holds the number and the suffix together, so ".png" is checked
        // and cut off before the number is parsed.
        if (!last.endsWith(QLatin1String(".png")))
            throw HttpError(404, QStringLiteral("not found"));
        last.chop(4);
        const int z = c.params.value(0).toInt(&okZ);
        const int x = c.params.value(1).toInt(&okX);
        const int y = last.toInt(&okY);
        // The range of z is tested before the shifts, and || stops at the first true test, so 1 <<
        // z is never computed for a bad z. Zoom z has 2^z tiles each way: z = 3 allows x and y
        // from 0 to 7.
        if (!okZ || !okX || !okY || z < 0 || z > 19 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
            throw HttpError(404, QStringLiteral("not found"));
        // The quotes are part of the ETag syntax. The tag names the coordinates and not the
        // pixels, so it stays the same when the drawing code changes.
        const QByteArray etag = "\"" + QByteArray::number(z) + '-' + QByteArray::number(x) + '-' + QByteArray::number(y) + "\"";
        HttpResponse resp;
        resp.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
        resp.headers.append(qMakePair(QByteArray("ETag"), etag));
        if (c.req.header("If-None-Match") == etag) {
            resp.status = 304;
            return resp;
        }
        resp.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        resp.body = tilePng(z, x, y);
        return resp;
    });

    r.add("GET", QStringLiteral("nominatim/search"), [](Ctx &c) {
        const QString q = c.req.query(QStringLiteral("q"));
        const int limit = limitOf(c.req, 10);
        QJsonArray out;
        int id = 0;
        for (const Place &p : placeList()) {
            // Counted before the filter, so an id does not depend on the query: Grand-Place is
            // 1001 and Rue Neuve 1002 in every answer.
            ++id;
            if (!matches(p, q) || out.size() >= limit)
                continue;
            out.append(QJsonObject{{QStringLiteral("place_id"), 1000 + id},
                                   {QStringLiteral("lat"), QString::number(p.lat, 'f', 7)},
                                   {QStringLiteral("lon"), QString::number(p.lon, 'f', 7)},
                                   {QStringLiteral("category"), QStringLiteral("place")},
                                   {QStringLiteral("type"), QStringLiteral("house")},
                                   {QStringLiteral("display_name"), displayName(p)}});
        }
        return HttpResponse::rawJson(QJsonDocument(out).toJson(QJsonDocument::Compact));
    });

    r.add("GET", QStringLiteral("photon/api"), [](Ctx &c) {
        const QString q = c.req.query(QStringLiteral("q"));
        const int limit = limitOf(c.req, 15);
        QJsonArray features;
        for (const Place &p : placeList()) {
            if (!matches(p, q) || features.size() >= limit)
                continue;
            QJsonObject props{{QStringLiteral("street"), QString::fromUtf8(p.street)},
                              {QStringLiteral("housenumber"), QString::fromUtf8(p.house)},
                              {QStringLiteral("postcode"), QString::fromUtf8(p.postcode)},
                              {QStringLiteral("city"), QString::fromUtf8(p.city)},
                              {QStringLiteral("country"), QString::fromUtf8(p.country)},
                              {QStringLiteral("type"), QStringLiteral("house")}};
            if (*p.name)
                props.insert(QStringLiteral("name"), QString::fromUtf8(p.name));
            // GeoJSON puts the longitude first, the reverse of the order in Place: Grand-Place
            // gives [4.3525, 50.8467].
            features.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("Feature")},
                {QStringLiteral("geometry"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                             {QStringLiteral("coordinates"), QJsonArray{p.lon, p.lat}}}},
                {QStringLiteral("properties"), props}});
        }
        return HttpResponse::json(QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                              {QStringLiteral("features"), features}});
    });
}

} // namespace localserver
