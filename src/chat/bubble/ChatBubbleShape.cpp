/*
 * Describes a chat bubble, a rounded rectangle with a tail at one bottom corner, as a list of
 * segments and fills it in a Qt Quick item. `path()` makes the segments, which `painterPath()`
 * turns into a QPainter path and `polygon()` into a ring of points, so both ways of drawing share
 * one geometry. The item's setters only store a value, signal and ask for a repaint; the outline
 * is worked out anew at each paint. The item's width includes the tail, while `path()` takes the
 * body's width alone.
 */
#include "ChatBubbleShape.h"
#include "SmoothFill.h"

#include <QPainter>
#include <QSGGeometryNode>

#include <algorithm>
#include <cmath>

namespace ChatBubbleShape {

namespace {

BubbleSegment move(QPointF to) { return {BubbleSegment::Move, to, {}, 0, 0, 0}; }
BubbleSegment line(QPointF to) { return {BubbleSegment::Line, to, {}, 0, 0, 0}; }
// The control point travels in the field that holds the centre of an arc.
BubbleSegment quad(QPointF to, QPointF control) { return {BubbleSegment::Quad, to, control, 0, 0, 0}; }
// Angles are in degrees and grow clockwise on screen, as y points down. `to` must be a multiple of
// 90: 270 gives quarter 3, the top of the circle.
BubbleSegment arc(QPointF centre, double r, double from, double to)
{
    // The corners end on a quarter of the circle: exact points, no cos/sin noise.
    const int quarter = ((int(to) % 360) + 360) % 360 / 90;
    static constexpr double dx[] = {1, 0, -1, 0};
    static constexpr double dy[] = {0, 1, 0, -1};
    const QPointF end(centre.x() + r * dx[quarter], centre.y() + r * dy[quarter]);
    return {BubbleSegment::Arc, end, centre, from, to, r};
}

} // namespace

QList<BubbleSegment> path(double w, double h, bool isMine, double radius, double tail)
{
    // Two corners must fit on the shorter side: a 30 by 100 body asked for radius 18 gets 15.
    const double r = std::min(radius, std::min(w, h) / 2);
    QList<BubbleSegment> s;
    s << move({r, 0}) << line({w - r, 0}) << arc({w - r, r}, r, -90, 0) << line({w, h - r});
    if (isMine) {
        s << quad({w + tail, h}, {w, h - r / 2}) << quad({w - r, h}, {w - tail, h}) << line({r, h})
          << arc({r, h - r}, r, 90, 180);
    } else {
        s << arc({w - r, h - r}, r, 0, 90) << line({r, h}) << quad({-tail, h}, {tail, h})
          << quad({0, h - r}, {0, h - r / 2});
    }
    // Both branches end at (0, h - r), so the left edge and the last corner are shared.
    s << line({0, r}) << arc({r, r}, r, 180, 270) << BubbleSegment{BubbleSegment::Close, {}, {}, 0, 0, 0};
    return s;
}

QList<BubbleSegment> path(const QRectF &rect, bool isMine, double radius, double tail)
{
    // Only the size of `rect` counts: the segments start from (0, 0) wherever it lies.
    return path(rect.width(), rect.height(), isMine, radius, tail);
}

QPainterPath painterPath(const QList<BubbleSegment> &segments)
{
    QPainterPath p;
    for (const BubbleSegment &s : segments) {
        switch (s.kind) {
        case BubbleSegment::Move: p.moveTo(s.to); break;
        case BubbleSegment::Line: p.lineTo(s.to); break;
        case BubbleSegment::Quad: p.quadTo(s.centre, s.to); break;
        case BubbleSegment::Arc: {
            const QRectF box(s.centre.x() - s.radius, s.centre.y() - s.radius, 2 * s.radius, 2 * s.radius);
            // QPainterPath counts angles counter-clockwise on screen: negate ours.
            p.arcTo(box, -s.startDeg, -(s.endDeg - s.startDeg));
            break;
        }
        case BubbleSegment::Close: p.closeSubpath(); break;
        }
    }
    return p;
}

QList<QPointF> polygon(const QList<BubbleSegment> &segments, int perCurve)
{
    QList<QPointF> points;
    QPointF at;
    for (const BubbleSegment &s : segments) {
        switch (s.kind) {
        case BubbleSegment::Move:
        case BubbleSegment::Line:
            points.append(s.to);
            break;
        case BubbleSegment::Quad:
            // Starts at 1 because the curve's first point is already in the list as the previous
            // segment's end.
            for (int i = 1; i <= perCurve; ++i) {
                const double t = double(i) / perCurve;
                points.append(at * (1 - t) * (1 - t) + s.centre * 2 * t * (1 - t) + s.to * t * t);
            }
            break;
        case BubbleSegment::Arc:
            // With `perCurve` 4, an arc from -90 to 0 adds points at -67.5, -45 and -22.5, then
            // its stored end.
            for (int i = 1; i < perCurve; ++i) {
                const double a = qDegreesToRadians(s.startDeg + (s.endDeg - s.startDeg) * i / perCurve);
                points.append(s.centre + QPointF(std::cos(a), std::sin(a)) * s.radius);
            }
            points.append(s.to);  // exact
            break;
        case BubbleSegment::Close:
            break;
        }
        if (s.kind != BubbleSegment::Close)
            at = s.to;
    }
    // The last corner ends where the outline began, so the ring would otherwise hold that point
    // twice.
    if (points.size() > 1 && points.first() == points.last())
        points.removeLast();
    return points;
}

} // namespace ChatBubbleShape

ChatBubbleShapeItem::ChatBubbleShapeItem(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph never calls `updatePaintNode()`.
    setFlag(ItemHasContents);
}

void ChatBubbleShapeItem::setIsMine(bool v)
{
    if (m_isMine == v)
        return;
    m_isMine = v;
    emit shapeChanged();
    update();
}

void ChatBubbleShapeItem::setRadius(qreal v)
{
    if (qFuzzyCompare(m_radius, v))
        return;
    m_radius = v;
    emit shapeChanged();
    update();
}

void ChatBubbleShapeItem::setTail(qreal v)
{
    if (qFuzzyCompare(m_tail, v))
        return;
    m_tail = v;
    emit shapeChanged();
    update();
}

void ChatBubbleShapeItem::setFillColor(const QColor &c)
{
    if (m_fill == c)
        return;
    m_fill = c;
    emit fillColorChanged();
    update();
}

QPainterPath ChatBubbleShapeItem::outline() const
{
    // At width 200 and tail 6 the body is 194 wide: mine fills 0 to 194 with the tip at 200, the
    // other has its tip at 0 and its body shifted to 6 to 200.
    const double w = std::max(0.0, width() - m_tail);
    QPainterPath p = ChatBubbleShape::painterPath(ChatBubbleShape::path(w, height(), m_isMine, m_radius, m_tail));
    if (!m_isMine)
        p.translate(m_tail, 0);
    return p;
}

void ChatBubbleShapeItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The outline is in item coordinates, so a mere move needs no new geometry.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *ChatBubbleShapeItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (SmoothFill::software(this)) {
        return SmoothFill::paintedNode(this, old, [this](QPainter *painter) {
            if (width() <= m_tail || height() <= 0)
                return;
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_fill);
            painter->drawPath(outline());
        });
    }
    // The cast relies on `old` having been made by this branch in an earlier call.
    QSGGeometryNode *node = SmoothFill::node(static_cast<QSGGeometryNode *>(old));
    const double w = width() - m_tail;
    // Stays empty when the item is no wider than its tail or has no height; the node is still
    // filled from it and returned.
    QList<QPointF> ring;
    if (w > 0 && height() > 0) {
        ring = ChatBubbleShape::polygon(ChatBubbleShape::path(w, height(), m_isMine, m_radius, m_tail));
        if (!m_isMine) {
            for (QPointF &p : ring)
                p.rx() += m_tail;
        }
    }
    // The centre of the bubble without its tail: the outline is star-shaped around it.
    const QPointF centre((m_isMine ? 0 : m_tail) + w / 2, height() / 2);
    // Cut to whole pixels as a painted item's texture is (its size rounded), so
    // a bubble whose height has a fraction keeps the edge it had.
    SmoothFill::fan(node->geometry(), ring, centre, m_fill, QRectF(0, 0, qRound(width()), qRound(height())));
    // The geometry was rewritten in place, which the renderer notices only through this mark.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
