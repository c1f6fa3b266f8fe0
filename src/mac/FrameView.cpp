/*
 * Paints the controller's current frame over the whole item and repaints whenever the controller
 * reports a new one.
 */
#include "FrameView.h"

#include <QPainter>

FrameView::FrameView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void FrameView::setController(ScreenControlController *controller)
{
    if (m_controller == controller)
        return;
    // Without this, a replaced controller would go on triggering repaints here.
    if (m_controller)
        disconnect(m_controller.data(), nullptr, this, nullptr);
    m_controller = controller;
    if (m_controller)
        connect(m_controller.data(), &ScreenControlController::frameChanged, this, [this] { update(); });
    Q_EMIT controllerChanged();
    update();
}

void FrameView::paint(QPainter *painter)
{
    if (!m_controller || !m_controller->hasFrame())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame is stretched to the bounds, so the item itself must have the picture's
    // proportions.
    painter->drawImage(QRectF(0, 0, width(), height()), m_controller->frame());
}
