#include "CornerMask.h"

#include <QPainter>
#include <QPainterPath>

CornerMask::CornerMask(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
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

void CornerMask::paint(QPainter *painter)
{
    if (m_color.alpha() == 0 || width() <= 0 || height() <= 0)
        return;
    const QRectF all(0, 0, width(), height());
    QPainterPath outside;
    outside.addRect(all);
    QPainterPath inside;
    inside.addRoundedRect(all, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(outside.subtracted(inside), m_color);
}
