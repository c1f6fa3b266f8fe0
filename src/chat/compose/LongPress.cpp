/*
 * Tells a tap from a long press with one spent flag: firing, moving too far or cancelling sets it,
 * and a release counts as a tap only while it is clear. Each press starts afresh.
 */
#include "chat/compose/LongPress.h"

#include "util/Timing.h"

#include <QLineF>

LongPress::LongPress(QObject *parent) : QObject(parent) {}

void LongPress::setPressed(bool on)
{
    if (on == m_pressed)
        return;
    m_pressed = on;
    Q_EMIT pressedChanged();
}

void LongPress::press(double x, double y)
{
    delete m_timer;
    m_origin = QPointF(x, y);
    m_spent = false;
    setPressed(true);
    m_timer = new QObject(this);
    Timing::instance().singleShot(Timing::ms(holdMs), m_timer, [this] {
        m_timer->deleteLater();
        m_timer = nullptr;
        if (!m_pressed || m_spent)
            return;
        m_spent = true;
        Q_EMIT longPressed();
    });
}

void LongPress::move(double x, double y)
{
    // Exactly 10 points still counts: (6, 8) from the origin passes, (6, 9) does not. Moving back
    // does not undo it.
    if (m_pressed && !m_spent && QLineF(m_origin, QPointF(x, y)).length() > slop)
        m_spent = true;
}

void LongPress::release()
{
    if (!m_pressed)
        return;
    // Read before cancel(), which marks the press as spent.
    const bool tap = !m_spent;
    cancel();
    if (tap)
        Q_EMIT tapped();
}

void LongPress::cancel()
{
    delete m_timer;
    m_timer = nullptr;
    m_spent = true;
    setPressed(false);
}
