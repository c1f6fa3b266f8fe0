/*
 * Maps between image fractions and points on screen, and settles gestures into a committed zoom.
 * Scaling is about the centre of the area, with the pan added afterwards in unscaled screen units.
 * screenPoint() and place() are inverses when given the same scale and offset, so a change to one
 * needs the matching change in the other.
 */
#include "ViewerGeometry.h"

#include "util/FitRect.h"

#include <algorithm>
#include <cmath>

namespace ViewerGeometry {

QRectF fitRect(QSizeF area, double aspect, bool control)
{
    QRectF r = FitRect::fit(area, aspect);
    // A 1000 by 500 rectangle loses 70 at left and right and 35 at top and bottom, leaving 860 by
    // 430 with the same aspect and centre.
    if (control && !r.isNull())
        r.adjust(kControlInset * r.width(), kControlInset * r.height(), -kControlInset * r.width(),
                 -kControlInset * r.height());
    return r;
}

double effScale(double scale, double pinch)
{
    return std::max(1.0, scale * pinch);
}

QPointF screenPoint(QPointF frac, QRectF rect, QSizeF area, double eff, QSizeF effOffset)
{
    const QPointF c(area.width() / 2, area.height() / 2);
    const QPointF u(rect.x() + frac.x() * rect.width(), rect.y() + frac.y() * rect.height());
    return c + eff * (u - c) + QPointF(effOffset.width(), effOffset.height());
}

std::optional<QPointF> place(QPointF p, QRectF rect, QSizeF area, double scale, QSizeF offset)
{
    // The negated comparisons also refuse NaN, which would pass a plain "<= 0" test.
    if (!(rect.width() > 0) || !(rect.height() > 0) || !(scale > 0))
        return std::nullopt;
    const QPointF c(area.width() / 2, area.height() / 2);
    // Takes off the pan, then the scale. In an area 100 wide with scale 2 and pan 10, a tap at x
    // 110 gives 50 + (110 - 50 - 10) / 2 = 75.
    const double ux = c.x() + (p.x() - c.x() - offset.width()) / scale;
    const double uy = c.y() + (p.y() - c.y() - offset.height()) / scale;
    const double fx = (ux - rect.x()) / rect.width();
    const double fy = (uy - rect.y()) / rect.height();
    // A tap on an edge gives exactly 0 or 1; the tolerance only absorbs the
    // rounding of undoing the zoom, so a tap off the image is still refused.
    const auto onImage = [](double f) -> std::optional<double> {
        constexpr double eps = 1e-9;
        if (f < -eps || f > 1 + eps)
            return std::nullopt;
        return std::clamp(f, 0.0, 1.0);
    };
    const auto x = onImage(fx), y = onImage(fy);
    if (x && y)
        return QPointF(*x, *y);
    return std::nullopt;
}

Zoom pinchEnd(Zoom zoom, double magnification)
{
    double s = std::min(std::max(zoom.scale * magnification, 1.0), kMaxScale);
    // Infinity was already capped at kMaxScale, but NaN passes through max and min in this
    // argument order and is caught here.
    if (!std::isfinite(s))
        s = 1;
    if (s <= kSnapScale)
        return {1, QSizeF(0, 0)};
    return {s, zoom.offset};
}

Zoom dragEnd(Zoom zoom, QSizeF translation)
{
    if (!(zoom.scale > 1))
        return zoom;
    return {zoom.scale, zoom.offset + translation};
}

} // namespace ViewerGeometry
