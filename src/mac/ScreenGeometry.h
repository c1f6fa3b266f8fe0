// Where the mirrored screen's picture sits in its area, and how a tap on the
// area becomes a spot of the picture. Pure functions.
#pragma once

#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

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

// The client rectangle of a window of size `wanted` (never smaller than `minimum`)
// opened over `over` (its owner's client rectangle): centred on it, then moved and
// shrunk so that the window with its `frame` (the title bar and borders the window
// manager adds) lies inside `available`, the screen's area outside panels and docks.
// When even `minimum` does not fit, the window keeps `minimum` at the area's top left.
QRect windowPlacement(QSize wanted, QSize minimum, const QRect &over, const QRect &available, const QMargins &frame);

} // namespace ScreenGeometry
