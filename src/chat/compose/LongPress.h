// Tap or long press on the send icon: released within 0.4 s is a tap; held
// 0.4 s while moving at most 10 points is a long press (it fires at 0.4 s);
// moving further makes it neither. Timed by Timing, so tests run it virtually.
#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqml.h>

class LongPress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)
public:
    static constexpr int holdMs = 400;
    static constexpr double slop = 10.0;

    explicit LongPress(QObject *parent = nullptr);

    bool pressed() const { return m_pressed; }

    Q_INVOKABLE void press(double x, double y);
    Q_INVOKABLE void move(double x, double y);
    Q_INVOKABLE void release();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void tapped();
    void longPressed();
    void pressedChanged();

private:
    void setPressed(bool on);

    bool m_pressed = false;
    bool m_spent = false;  // moved too far or already fired
    QPointF m_origin;
    QObject *m_timer = nullptr;
};
