// Where the mirrored screen's picture sits in its area, and how a tap on the
// area becomes a spot of the picture. Pure functions.
#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

namespace ScreenGeometry {

// The picture's rectangle in an area of areaW × areaH: the full height when
// the picture is relatively narrower than the area, else the full width,
// centred. The zero rectangle when any input is not positive or not finite.
QRectF fittedRect(double areaW, double areaH, double aspect);

// The spot a tap at `point` marks, as fractions of `rect` from its top-left
// corner; none when the point lies outside. The left and top edges count as
// inside, the right and bottom edges do not, so an empty rectangle holds nothing.
std::optional<QPointF> tapFraction(QPointF point, const QRectF &rect);

// Where the fractions `fraction` of `rect` lie, in the area's coordinates.
QPointF aimPoint(QPointF fraction, const QRectF &rect);

} // namespace ScreenGeometry
