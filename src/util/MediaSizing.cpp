/*
 * Picks an attachment's display size from its kind and, for pictures, its stored proportions.
 */
#include "util/MediaSizing.h"

#include <algorithm>

namespace MediaSizing {

QSizeF displaySize(const MediaInfo &media)
{
    if (media.kind == u"video")
        return {260, 200};
    if (media.kind == u"image" && media.width && media.height && *media.width > 0 && *media.height > 0) {
        const double a = double(*media.width) / double(*media.height);
        const double h = 260.0 / a;
        // 1000 x 2000 gives h = 520, so 170 x 340; the minimum then widens it to 200 x 340.
        QSizeF size = h > 340 ? QSizeF(a * 340, 340) : QSizeF(260, h);
        size.setWidth(std::max(size.width(), 200.0));
        size.setHeight(std::max(size.height(), 90.0));
        return size;
    }
    return {220, 160};
}

}  // namespace MediaSizing
