#include "util/FitRect.h"

#include <algorithm>
#include <cmath>

namespace FitRect {

QRectF fit(QSizeF area, double aspect)
{
    const double W = area.width(), H = area.height();
    if (!(W > 0) || !(H > 0) || !(aspect > 0) || !std::isfinite(aspect))
        return {};
    double w = W, h = W / aspect;
    if (H < h) {
        h = H;
        w = H * aspect;
    }
    return QRectF((W - w) / 2, (H - h) / 2, w, h);
}

QRect keptInside(QRect r, const QRect &area)
{
    // The bottom and right edges first, then the top and left win.
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width())));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height())));
    return r;
}

} // namespace FitRect
