// Hands the memory allocator's free pages back to the system now and then.
#pragma once

#include <QObject>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// glibc keeps memory freed in its per-thread arenas resident (it gives back only the top
// of each heap), so the bursts of a resynchronisation or a page read on Qt's network
// thread leave the process larger after every reconnect. Allocators that return such
// memory do it after a short delay; this does the same every 30 s on `owner`'s thread.
inline void startMemoryTrim(QObject *owner)
{
#if defined(__GLIBC__)
    auto *timer = new QTimer(owner);
    timer->setInterval(30000);
    timer->setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [] { malloc_trim(0); });
    timer->start();
#else
    Q_UNUSED(owner);
#endif
}
