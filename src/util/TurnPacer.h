// Spreads work that comes in pieces over turns of the event loop, one piece a turn.
//
// A coroutine that co_awaits next() is resumed from a zero-delay timer. The event loop
// runs its due timers in the order they fell due and its posted events before them, so
// a frame's timer that came due meanwhile goes first, and so does every posted event
// already waiting: a piece holds a frame back by its own length at most. Any number of
// coroutines may share one pacer: they are resumed in the order they asked, one per turn.
// Main thread (the pacer's timer lives on the thread that first waits).
#pragma once

#include <coroutine>
#include <memory>

class TurnPacer {
    struct State;

public:
    TurnPacer();

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const;
        void await_resume() const noexcept {}
    };
    // co_await pacer.next();
    Awaiter next() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};
