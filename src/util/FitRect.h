// A picture fitted into an area: shared by the full image viewer and the
// Mac's mirrored screen. A window kept inside a screen's area.
#pragma once

#include <QRect>
#include <QRectF>
#include <QSizeF>

namespace FitRect {

// The picture's rectangle in `area`: the full width when the picture is
// relatively wider than the area (or as wide), else the full height, centred.
// The zero rectangle for an empty area or an aspect that is 0, negative, not
// finite or not a number.
QRectF fit(QSizeF area, double aspect);

// `r` moved, not resized, to lie inside `area`; one larger than the area keeps
// its top left there (a window's title bar stays on screen).
QRect keptInside(QRect r, const QRect &area);

} // namespace FitRect
