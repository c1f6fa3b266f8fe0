#include "util/FitRect.h"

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

} // namespace FitRect
