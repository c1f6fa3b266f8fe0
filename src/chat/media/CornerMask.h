// Rounds the corners of what lies beneath it by painting the area outside a
// rounded rectangle in the colour around it (the bubble's fill). Scene-graph
// content such as video or painted pictures has no rounded clip of its own in
// Qt Quick without shader effects. Drawn as antialiased geometry over the four
// corners only, which the renderer batches with other such shapes.
#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class CornerMask : public QQuickItem {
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

signals:
    void changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    qreal m_radius = 10;
    QColor m_color = Qt::transparent;
};
