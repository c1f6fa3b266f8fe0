// The outline every message bubble sits in: a rounded rectangle whose bottom
// corner on the sender's side ends in a small tail (bottom right for the
// user's own messages, bottom left for everyone else's).
#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

// One step of the outline, in the bubble's own coordinates (x right, y down).
struct BubbleSegment {
    enum Kind { Move, Line, Arc, Quad, Close };
    Kind kind = Move;
    QPointF to;          // end point (Move, Line, Arc, Quad)
    QPointF centre;      // Arc: centre; Quad: control point
    double startDeg = 0; // Arc: from this angle (0 = +x, 90 = straight down) ...
    double endDeg = 0;   // ... clockwise on screen to this one
    double radius = 0;   // Arc
    bool operator==(const BubbleSegment &) const = default;
};

namespace ChatBubbleShape {

constexpr double kRadius = 18;
constexpr double kTail = 7;

// The eleven steps of the closed outline of a w × h bubble. The corner radius
// is min(radius, min(w, h) / 2); the tail is never shortened.
QList<BubbleSegment> path(double w, double h, bool isMine, double radius = kRadius, double tail = kTail);
// The same for a rectangle; its origin is not added.
QList<BubbleSegment> path(const QRectF &rect, bool isMine, double radius = kRadius, double tail = kTail);
// The steps as a painter path.
QPainterPath painterPath(const QList<BubbleSegment> &segments);
// The steps as points along the outline, each curve in `perCurve` pieces (the
// closing point not repeated).
QList<QPointF> polygon(const QList<BubbleSegment> &segments, int perCurve = 12);

} // namespace ChatBubbleShape

// The outline filled with one colour. The item is the bubble plus `tail` on
// the tail's side (left for others' messages, right for the user's own), so a
// bubble places it at x = -tail or x = 0 with its width plus tail. It is drawn
// as antialiased geometry, which the renderer batches with the other bubbles'.
class ChatBubbleShapeItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isMine READ isMine WRITE setIsMine NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal tail READ tail WRITE setTail NOTIFY shapeChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)

public:
    explicit ChatBubbleShapeItem(QQuickItem *parent = nullptr);

    bool isMine() const { return m_isMine; }
    void setIsMine(bool v);
    qreal radius() const { return m_radius; }
    void setRadius(qreal v);
    qreal tail() const { return m_tail; }
    void setTail(qreal v);
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &c);

    // The outline in item coordinates (shifted by the tail for others' bubbles).
    QPainterPath outline() const;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

signals:
    void shapeChanged();
    void fillColorChanged();

private:
    bool m_isMine = false;
    qreal m_radius = ChatBubbleShape::kRadius;
    qreal m_tail = ChatBubbleShape::kTail;
    QColor m_fill = Qt::white;
};
