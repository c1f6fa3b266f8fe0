#include "MapTileLayer.h"

#include "platform/ExternalOpener.h"
#include "platform/ServiceAddresses.h"

#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The latitude of a tile row's top edge at zoom z, and the longitude of a column's left edge.
double tileLat(double y, int z)
{
    const double n = kPi - 2.0 * kPi * y / double(1 << z);
    return 180.0 / kPi * std::atan(std::sinh(n));
}
double tileLon(double x, int z) { return x / double(1 << z) * 360.0 - 180.0; }

} // namespace

MapTileLayer::MapTileLayer(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setSource(&MapTileSource::shared());
    connect(this, &QQuickItem::widthChanged, this, &MapTileLayer::viewChanged);
    connect(this, &QQuickItem::heightChanged, this, &MapTileLayer::viewChanged);
}

MapTileLayer::~MapTileLayer()
{
    // The map is going: the tiles it asked for and that have not started are not fetched.
    if (m_source && !m_wanted.isEmpty())
        m_source->want({});
}

void MapTileLayer::setSource(MapTileSource *source)
{
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        if (!m_wanted.isEmpty())
            m_source->want({});
    }
    m_source = source;
    m_wanted.clear();
    if (source) {
        connect(source, &MapTileSource::tileReady, this, &MapTileLayer::viewChanged);
    }
    viewChanged();
}

void MapTileLayer::setCamera(MapCamera *camera)
{
    if (m_camera == camera)
        return;
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_camera = camera;
    if (camera)
        m_connections << connect(camera, &MapCamera::changed, this, &MapTileLayer::viewChanged);
    emit cameraChanged();
    viewChanged();
}

int MapTileLayer::zoomFor(double scale)
{
    // The world is 2π·scale pixels wide; a level-z world is 256·2^z.
    const double level = std::log2(std::max(2 * kPi * scale, 1.0) / 256.0);
    return std::clamp(int(std::lround(level)), 0, MapTileSource::kMaxZoom);
}

QList<MapTileLayer::Placed> MapTileLayer::layout() const
{
    QList<Placed> out;
    // Until the camera has the view's size its scale is no scale at all (the whole
    // world in one tile).
    if (!m_camera || width() <= 0 || height() <= 0 || m_camera->width() <= 0 || m_camera->height() <= 0)
        return out;
    const int z = zoomFor(m_camera->scale());
    const int n = 1 << z;
    // The tile columns and rows under the view's corners.
    const QPointF topLeft = m_camera->coordinate(0, 0);          // (lon, lat)
    const QPointF bottomRight = m_camera->coordinate(width(), height());
    // Fractional tile positions of the view's edges: a tile whose edge only
    // touches the view's edge is not in it.
    const auto column = [n](double lon) { return (lon + 180.0) / 360.0 * n; };
    const auto row = [n](double lat) {
        const double l = std::clamp(lat, -85.05112878, 85.05112878) * kPi / 180.0;
        return (1.0 - std::asinh(std::tan(l)) / kPi) / 2.0 * n;
    };
    const double x0 = std::floor(column(topLeft.x())), x1 = std::ceil(column(bottomRight.x())) - 1;
    const double y0 = std::max(0.0, std::floor(row(topLeft.y())));
    const double y1 = std::min(double(n - 1), std::ceil(row(bottomRight.y())) - 1);
    if (x1 - x0 > 64 || y1 - y0 > 64)
        return out;
    const QPointF centre(width() / 2, height() / 2);
    for (double ty = y0; ty <= y1; ++ty) {
        for (double tx = x0; tx <= x1; ++tx) {
            const QPointF a = m_camera->point(tileLat(ty, z), tileLon(tx, z));
            const QPointF b = m_camera->point(tileLat(ty + 1, z), tileLon(tx + 1, z));
            // Whole pixels, so neighbouring tiles meet without seams.
            const QRectF rect(QPointF(std::round(a.x()), std::round(a.y())), QPointF(std::round(b.x()), std::round(b.y())));
            const int wrapped = int(((long long)tx % n + n) % n);
            out.append({TileKey{z, wrapped, int(ty)}, rect});
        }
    }
    std::sort(out.begin(), out.end(), [centre](const Placed &l, const Placed &r) {
        const QPointF dl = l.rect.center() - centre, dr = r.rect.center() - centre;
        return QPointF::dotProduct(dl, dl) < QPointF::dotProduct(dr, dr);
    });
    return out;
}

void MapTileLayer::viewChanged()
{
    if (!m_source)
        return;
    const QList<Placed> placed = layout();
    int shown = 0;
    for (const Placed &p : placed)
        if (!m_source->tile(p.key).isNull())
            ++shown;
    if (shown != m_shown || int(placed.size()) != m_needed) {
        m_shown = shown;
        m_needed = int(placed.size());
        emit tilesChanged();
    }
    // The tiles are asked for before the next frame, with the view as it stands
    // then: a map being built changes its size and region several times first.
    polish();
    update();
}

void MapTileLayer::updatePolish()
{
    if (!m_source)
        return;
    // A view wider than the world at its level places a tile more than once.
    QList<TileKey> keys;
    QSet<quint64> placed;
    for (const Placed &p : layout())
        if (!placed.contains(p.key.packed())) {
            placed.insert(p.key.packed());
            keys.append(p.key);
        }
    if (keys != m_wanted) {
        m_wanted = keys;
        m_source->want(keys);
    }
}

void MapTileLayer::paint(QPainter *painter)
{
    if (!m_source)
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const Placed &p : layout()) {
        const QImage image = m_source->tile(p.key);
        if (!image.isNull()) {
            painter->drawImage(p.rect, image);
            continue;
        }
        // Until it arrives, the part of a coarser tile already in memory (after a
        // zoom, the level just left) stands in for it, enlarged.
        for (int up = 1; up <= 3 && p.key.z - up >= 0; ++up) {
            const QImage parent = m_source->tile(TileKey{p.key.z - up, p.key.x >> up, p.key.y >> up});
            if (parent.isNull())
                continue;
            const int parts = 1 << up;
            const double side = double(parent.width()) / parts;
            const QRectF from((p.key.x % parts) * side, (p.key.y % parts) * side, side, side);
            painter->drawImage(p.rect, parent, from);
            break;
        }
    }
}

QString MapTileInfo::attribution() const { return ServiceAddresses::tileAttribution(); }

bool MapTileInfo::openCopyright() const
{
    return ExternalOpener::shared()->open(QUrl(QStringLiteral("https://www.openstreetmap.org/copyright")));
}
