// Filled outlines as scene-graph geometry in one colour per vertex, their
// edges antialiased over one pixel (half inside the outline, half outside),
// as Qt Quick's own rounded Rectangle draws them. Nodes made this way share
// one material type, so the renderer draws the outlines of many rows in one
// batch; a painted item would make, upload and draw a texture of its own for
// each.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;
class QQuickItem;
class QSGGeometry;
class QSGGeometryNode;
class QSGNode;

namespace SmoothFill {

// The closed outline `ring` (its last point not repeated) filled with `color`,
// cut to `bounds`. The outline is star-shaped around `centre`: every ray from
// it crosses the outline once.
void fan(QSGGeometry *geometry, const QList<QPointF> &ring, QPointF centre, const QColor &color,
         const QRectF &bounds);

// What lies outside a rounded rectangle inside its box, filled with `color`:
// the four corners outside the arcs of `radius`.
void corners(QSGGeometry *geometry, const QRectF &box, qreal radius, const QColor &color);

// A node for the functions above (coloured points, vertex colour material), or
// `old` when it is one already.
QSGGeometryNode *node(QSGGeometryNode *old);

// Whether `item` is drawn by the software renderer, which draws no custom geometry.
bool software(const QQuickItem *item);
// For the software renderer: what `paint` draws in the item's coordinates, as
// an image node of the item's size (`old` when it is one already).
QSGNode *paintedNode(QQuickItem *item, QSGNode *old, const std::function<void(QPainter *)> &paint);

} // namespace SmoothFill
