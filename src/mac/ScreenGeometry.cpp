/*
 * Converts between points and fractions of the picture's rectangle, and fits a window into the
 * room a screen leaves.
 */
#include "ScreenGeometry.h"

#include "util/FitRect.h"

#include <algorithm>

namespace ScreenGeometry {

QRectF fittedRect(double areaW, double areaH, double aspect)
{
    return FitRect::fit(QSizeF(areaW, areaH), aspect);
}

std::optional<QPointF> tapFraction(QPointF point, const QRectF &rect)
{
    // Written as negations so that NaN sizes are refused too.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return std::nullopt;
    const double x = point.x(), y = point.y();
    if (!(x >= rect.left() && x < rect.right() && y >= rect.top() && y < rect.bottom()))
        return std::nullopt;
    // In a 1000×500 rectangle at (0, 250), the point (250, 375) gives (0.25, 0.25); aimPoint()
    // reverses this.
    return QPointF((x - rect.left()) / rect.width(), (y - rect.top()) / rect.height());
}

QPointF aimPoint(QPointF fraction, const QRectF &rect)
{
    return QPointF(rect.left() + fraction.x() * rect.width(), rect.top() + fraction.y() * rect.height());
}

QRect windowPlacement(QSize wanted, QSize minimum, const QRect &over, const QRect &available, const QMargins &frame)
{
    // The room for the client area once the frame is inside the available area.
    const QRect room = available.marginsRemoved(frame);
    // The minimum is applied last and wins: wanted 1200, room 1000 and minimum 1100 give 1100.
    const int w = std::max(minimum.width(), std::min(wanted.width(), room.width()));
    const int h = std::max(minimum.height(), std::min(wanted.height(), room.height()));
    QRect r(0, 0, w, h);
    // An invalid rectangle means there is no owner to centre on.
    r.moveCenter(over.isValid() ? over.center() : room.center());
    return FitRect::keptInside(r, room);
}

} // namespace ScreenGeometry
