/*
 * Repeats an asynchronous body while its generation is current: start() opens a chain, and cycle()
 * schedules its own successor once the body has ended.
 */
#include "ViewLoop.h"

#include "util/Timing.h"

#include <QPointer>

ViewLoop::ViewLoop(QObject *parent)
    : QObject(parent)
{
}

ViewLoop::~ViewLoop()
{
    ++m_generation;
}

void ViewLoop::start()
{
    if (m_running)
        return;
    m_running = true;
    const quint64 generation = ++m_generation;
    Q_EMIT runningChanged();
    cycle(generation);
}

void ViewLoop::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    Q_EMIT runningChanged();
}

QCoro::Task<> ViewLoop::cycle(quint64 generation)
{
    QPointer self = this;
    ++m_cycles;
    if (m_body)
        co_await m_body();
    // The loop may have been deleted while the body was suspended, and a cycleEnded listener may
    // delete it too, hence both checks.
    if (!self)
        co_return;
    Q_EMIT cycleEnded();
    if (!self || generation != m_generation)
        co_return;
    Timing::instance().singleShot(m_interval, this, [this, generation] {
        if (generation == m_generation)
            cycle(generation);
    });
}
