#include "ScreenGeometry.h"

#include "util/FitRect.h"

namespace ScreenGeometry {

QRectF fittedRect(double areaW, double areaH, double aspect)
{
    return FitRect::fit(QSizeF(areaW, areaH), aspect);
}

std::optional<QPointF> tapFraction(QPointF point, const QRectF &rect)
{
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return std::nullopt;
    const double x = point.x(), y = point.y();
    if (!(x >= rect.left() && x < rect.right() && y >= rect.top() && y < rect.bottom()))
        return std::nullopt;
    return QPointF((x - rect.left()) / rect.width(), (y - rect.top()) / rect.height());
}

QPointF aimPoint(QPointF fraction, const QRectF &rect)
{
    return QPointF(rect.left() + fraction.x() * rect.width(), rect.top() + fraction.y() * rect.height());
}

} // namespace ScreenGeometry
