/*
 * Paints the four corner areas outside a rounded rectangle in one colour. Setters and size changes
 * request an update, and the scene graph then calls updatePaintNode, which uses QPainter under
 * software rendering and corner geometry otherwise.
 */
#include "CornerMask.h"
#include "bubble/SmoothFill.h"

#include <QPainter>
#include <QPainterPath>
#include <QSGGeometryNode>

CornerMask::CornerMask(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag Qt Quick never calls updatePaintNode.
    setFlag(ItemHasContents);
}

void CornerMask::setRadius(qreal r)
{
    if (qFuzzyCompare(m_radius, r))
        return;
    m_radius = r;
    emit changed();
    update();
}

void CornerMask::setColor(const QColor &c)
{
    if (m_color == c)
        return;
    m_color = c;
    emit changed();
    update();
}

void CornerMask::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs no new geometry, since the shape is in the item's own coordinates.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *CornerMask::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (SmoothFill::software(this)) {
        return SmoothFill::paintedNode(this, old, [this](QPainter *painter) {
            if (m_color.alpha() == 0 || width() <= 0 || height() <= 0)
                return;
            const QRectF all(0, 0, width(), height());
            QPainterPath outside;
            outside.addRect(all);
            QPainterPath inside;
            inside.addRoundedRect(all, m_radius, m_radius);
            painter->setRenderHint(QPainter::Antialiasing, true);
            // The full rectangle minus the rounded one leaves just the corners.
            painter->fillPath(outside.subtracted(inside), m_color);
        });
    }
    QSGGeometryNode *node = SmoothFill::node(static_cast<QSGGeometryNode *>(old));
    SmoothFill::corners(node->geometry(), QRectF(0, 0, width(), height()), m_radius, m_color);
    // The vertices are rewritten in place, so the renderer has to be told to take them up again.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
