#include "TurnPacer.h"

#include <QTimer>

#include <deque>

struct TurnPacer::State : std::enable_shared_from_this<TurnPacer::State> {
    std::deque<std::coroutine_handle<>> waiting;
    QTimer *timer = nullptr;

    ~State()
    {
        // The last waiter may end inside the timer's own signal.
        if (timer)
            timer->deleteLater();
    }

    void enqueue(std::coroutine_handle<> h)
    {
        waiting.push_back(h);
        if (!timer) {
            timer = new QTimer;
            timer->setSingleShot(true);
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, timer, [weak = weak_from_this()] {
                if (const std::shared_ptr<State> self = weak.lock())
                    self->releaseOne();
            });
        }
        if (!timer->isActive())
            timer->start();
    }

    void releaseOne()
    {
        if (waiting.empty())
            return;
        const std::coroutine_handle<> h = waiting.front();
        waiting.pop_front();
        // Armed before the resume: a timer started within this turn fires in a later one.
        if (!waiting.empty())
            timer->start();
        h.resume();
    }
};

TurnPacer::TurnPacer() : m_state(std::make_shared<State>()) {}

void TurnPacer::Awaiter::await_suspend(std::coroutine_handle<> h) const
{
    state->enqueue(h);
}
