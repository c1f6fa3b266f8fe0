// A picture fitted into an area: shared by the full image viewer and the
// Mac's mirrored screen.
#pragma once

#include <QRectF>
#include <QSizeF>

namespace FitRect {

// The picture's rectangle in `area`: the full width when the picture is
// relatively wider than the area (or as wide), else the full height, centred.
// The zero rectangle for an empty area or an aspect that is 0, negative, not
// finite or not a number.
QRectF fit(QSizeF area, double aspect);

} // namespace FitRect
