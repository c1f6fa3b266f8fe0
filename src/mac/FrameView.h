// Draws the mirrored screen's current frame scaled into the item's bounds.
// The frame is read from the controller as it is, with no image cache.
#pragma once

#include "ScreenControlController.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class FrameView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ScreenControlController *controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    explicit FrameView(QQuickItem *parent = nullptr);

    ScreenControlController *controller() const { return m_controller; }
    void setController(ScreenControlController *controller);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void controllerChanged();

private:
    QPointer<ScreenControlController> m_controller;
};
