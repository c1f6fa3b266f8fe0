// Rounds the corners of what lies beneath it by painting the area outside a
// rounded rectangle in the colour around it (the bubble's fill). Scene-graph
// content such as video or painted pictures has no rounded clip of its own in
// Qt Quick without shader effects.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class CornerMask : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit CornerMask(QQuickItem *parent = nullptr);
    qreal radius() const { return m_radius; }
    void setRadius(qreal r);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    qreal m_radius = 10;
    QColor m_color = Qt::transparent;
};
