/*
 * Counts the items that draw with the clock and runs an endless animation only while that count is
 * above zero; each step calls advance(), which stores the time and emits ticked().
 */
#include "FrameClock.h"

#include <QDateTime>
#include <QJSEngine>

FrameClock::FrameClock(QObject *parent) : QObject(parent), m_driver(new Driver(this)) {}

FrameClock *FrameClock::instance()
{
    static FrameClock *clock = new FrameClock;
    return clock;
}

FrameClock *FrameClock::create(QQmlEngine *, QJSEngine *)
{
    FrameClock *clock = instance();
    QJSEngine::setObjectOwnership(clock, QJSEngine::CppOwnership);
    return clock;
}

void FrameClock::acquire()
{
    if (m_users++ == 0) {
        // m_seconds stood still while the driver was stopped, so it is renewed before the first
        // step.
        advance();
        m_driver->start();
    }
    Q_EMIT usersChanged();
}

void FrameClock::release()
{
    if (m_users == 0)
        return;
    if (--m_users == 0)
        m_driver->stop();
    Q_EMIT usersChanged();
}

void FrameClock::advance()
{
    // Wall-clock milliseconds folded to a short range keep full precision in the
    // fraction of a second.
    m_seconds = double(QDateTime::currentMSecsSinceEpoch() % 1'000'000) / 1000.0;
    Q_EMIT ticked();
}
