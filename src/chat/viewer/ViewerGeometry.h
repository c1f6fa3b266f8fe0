// The geometry of the full image viewer: where the image sits in its area,
// where a marker shows, how a tap becomes a marker and how pinches and drags
// settle. Pure functions; the view model keeps the state.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ViewerGeometry {

constexpr double kMaxScale = 6;
constexpr double kControlInset = 0.07;
// A pinch that settles at or below this snaps back to 1 and drops the pan.
constexpr double kSnapScale = 1.001;

// The image's rectangle in an area of `area`: fitted by width, else by height,
// centred; in control mode shrunk by 7 % of its size on every side. The zero
// rectangle for an empty area or an aspect that is 0, negative or not a number.
QRectF fitRect(QSizeF area, double aspect, bool control);

// The zoom shown: max(1, scale × pinch), unbounded above while a pinch runs.
double effScale(double scale, double pinch);

// Where the image fraction `frac` shows in the area under the shown zoom and pan.
QPointF screenPoint(QPointF frac, QRectF rect, QSizeF area, double effScale, QSizeF effOffset);

// The image fraction a tap at `p` marks, undoing the committed zoom and pan;
// none for a tap off the image, an empty rectangle or a scale of 0 or less.
std::optional<QPointF> place(QPointF p, QRectF rect, QSizeF area, double scale, QSizeF offset);

struct Zoom {
    double scale = 1;
    QSizeF offset{0, 0};
    bool operator==(const Zoom &) const = default;
};
// The committed zoom after a pinch of `magnification` ends.
Zoom pinchEnd(Zoom zoom, double magnification);
// The committed pan after a drag of `translation` ends (nothing at scale 1).
Zoom dragEnd(Zoom zoom, QSizeF translation);

} // namespace ViewerGeometry
