// A first-come first-served lock for coroutines on one thread.
#pragma once

#include "Deferred.h"

#include <QCoro/QCoroTask>

#include <deque>

class AsyncMutex {
public:
    // co_await lock(); ... unlock();  Waiters get the lock in call order.
    QCoro::Task<> lock()
    {
        if (!m_locked) {
            m_locked = true;
            co_return;
        }
        Deferred<Done> turn;
        m_waiters.push_back(turn);
        co_await turn;  // the lock is handed over, still held
    }

    void unlock()
    {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        auto next = m_waiters.front();
        m_waiters.pop_front();
        next.resolve(Done{});
    }

    bool isLocked() const { return m_locked; }

private:
    bool m_locked = false;
    std::deque<Deferred<Done>> m_waiters;
};
