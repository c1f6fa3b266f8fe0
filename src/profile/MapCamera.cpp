/*
 * Converts between coordinates and view pixels through one scale, in pixels per radian of Web
 * Mercator, with the centre held at the middle of the view. A new region or size recomputes that
 * scale from the spans, a zoom multiplies it and a pan leaves it alone. Each change settles the
 * centre and scale first, re-anchors the marker layer if its points went stale, and ends in
 * touch(), so handlers read finished values.
 */
#include "MapCamera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Mercator has no end at the poles; the usual square world stops here.
constexpr double kMaxLat = 85.05112878;

double rad(double deg) { return deg * kPi / 180.0; }
double deg(double rad) { return rad * 180.0 / kPi; }

double mercY(double lat)
{
    // The clamp keeps the logarithm finite at the poles; the result runs from about -π to π, with
    // 0 at the equator.
    const double l = rad(std::clamp(lat, -kMaxLat, kMaxLat));
    return std::log(std::tan(kPi / 4 + l / 2));
}

double latOf(double y) { return deg(2 * std::atan(std::exp(y)) - kPi / 2); }

// A grid step of 1, 2 or 5 times a power of ten giving a few lines over `span`.
double gridStep(double span)
{
    // A span of 10 gives raw 2.5 and p 1; 1 and 2 are too small, so the step is 5. The floor on
    // the span keeps log10 away from zero.
    const double raw = std::max(span, 1e-9) / 4;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw)
            return m * p;
    return 10 * p;
}

} // namespace

MapCamera::MapCamera(QObject *parent) : QObject(parent) {}

void MapCamera::setWidth(double w)
{
    if (w == m_width)
        return;
    m_width = w;
    refit();
    relayer();
    touch();
}

void MapCamera::setHeight(double h)
{
    if (h == m_height)
        return;
    m_height = h;
    refit();
    relayer();
    touch();
}

void MapCamera::setRegion(double centerLat, double centerLon, double latSpan, double lonSpan)
{
    m_lat = std::clamp(centerLat, -kMaxLat, kMaxLat);
    m_lon = centerLon;
    m_latSpan = std::clamp(latSpan, 1e-6, 180.0);
    m_lonSpan = std::clamp(lonSpan, 1e-6, 360.0);
    refit();
    relayer();
    touch();
}

double MapCamera::scale() const
{
    return m_scale;
}

void MapCamera::refit()
{
    m_scale = fitScale();
}

double MapCamera::fitScale() const
{
    const double across = rad(m_lonSpan);
    // The smaller ratio wins so that both spans fit. For the whole world in 800 by 600, across and
    // down are both about 2π, giving 127 and 95, and 95 is used.
    const double top = std::min(m_lat + m_latSpan / 2, kMaxLat);
    const double bottom = std::max(m_lat - m_latSpan / 2, -kMaxLat);
    const double down = std::max(mercY(top) - mercY(bottom), 1e-9);
    if (m_width <= 0 || m_height <= 0)
        return 1;
    return std::min(m_width / across, m_height / down);
}

QPointF MapCamera::point(double lat, double lon) const
{
    const double s = scale();
    // Mercator y grows northwards and view y downwards, hence the minus on the second term.
    return {m_width / 2 + (rad(lon) - rad(m_lon)) * s, m_height / 2 - (mercY(lat) - mercY(m_lat)) * s};
}

QPointF MapCamera::coordinate(double x, double y) const
{
    const double s = scale();
    const double lon = m_lon + deg((x - m_width / 2) / s);
    const double lat = latOf(mercY(m_lat) - (y - m_height / 2) / s);
    return {lon, lat};
}

void MapCamera::pan(double dx, double dy)
{
    if (dx == 0 && dy == 0)
        return;
    const double s = scale();
    m_lon -= deg(dx / s);
    m_lat = std::clamp(latOf(mercY(m_lat) + dy / s), -kMaxLat, kMaxLat);
    // In a view 800 wide the layer is re-anchored once its origin lies more than 600 pixels from
    // the middle.
    if (std::abs(layerX() - m_width / 2) > layerReach * m_width
        || std::abs(layerY() - m_height / 2) > layerReach * m_height)
        relayer();
    touch();
}

void MapCamera::zoom(double factor, double x, double y)
{
    if (!(factor > 0) || !std::isfinite(factor) || factor == 1)
        return;
    // Read at the old scale, before anything changes. With factor 2, a point 100 pixels right of
    // the middle lands at 200, and the centre then shifts by the extra 100 to bring it back under
    // x.
    const QPointF at = coordinate(x, y);
    m_latSpan = std::clamp(m_latSpan / factor, 1e-6, 180.0);
    m_lonSpan = std::clamp(m_lonSpan / factor, 1e-6, 360.0);
    // Multiplied, not refitted: the spans may have been clamped, and degrees of latitude stretch
    // unevenly, so a refit could miss the exact factor.
    m_scale *= factor;
    const QPointF moved = point(at.y(), at.x());
    const double s = scale();
    m_lon -= deg((x - moved.x()) / s);
    m_lat = std::clamp(latOf(mercY(m_lat) + (y - moved.y()) / s), -kMaxLat, kMaxLat);
    relayer();
    touch();
}

QList<double> MapCamera::meridians() const
{
    QList<double> out;
    if (m_width <= 0)
        return out;
    const QPointF left = coordinate(0, 0), right = coordinate(m_width, 0);
    const double step = gridStep(right.x() - left.x());
    // Starts at the first multiple of the step inside the view: a left edge at 4.15 with step 0.1
    // starts at 4.2.
    for (double lon = std::ceil(left.x() / step) * step; lon <= right.x() && out.size() < 64; lon += step)
        out.append(point(m_lat, lon).x());
    return out;
}

QList<double> MapCamera::parallels() const
{
    QList<double> out;
    if (m_height <= 0)
        return out;
    const double top = coordinate(0, 0).y(), bottom = coordinate(0, m_height).y();
    const double step = gridStep(top - bottom);
    for (double lat = std::ceil(bottom / step) * step; lat <= top && out.size() < 64; lat += step)
        out.append(point(lat, m_lon).y());
    return out;
}

QPointF MapCamera::layerPoint(double lat, double lon) const
{
    const double s = scale();
    // Depends on the anchor and the scale but not on the centre, so a pan leaves it valid; adding
    // layerX and layerY gives the same position as point().
    return {(rad(lon) - rad(m_layerLon)) * s, -(mercY(lat) - mercY(m_layerLat)) * s};
}

double MapCamera::layerX() const
{
    return m_width / 2 + (rad(m_layerLon) - rad(m_lon)) * scale();
}

double MapCamera::layerY() const
{
    return m_height / 2 - (mercY(m_layerLat) - mercY(m_lat)) * scale();
}

void MapCamera::relayer()
{
    m_layerLat = m_lat;
    m_layerLon = m_lon;
    ++m_layerRevision;
    emit layerChanged();
}

void MapCamera::touch()
{
    ++m_revision;
    emit changed();
}
