// A one-shot result that a coroutine can await and a callback can settle.
//
// The first resolve or reject wins; later ones are ignored. The waiting
// coroutine is resumed from the event loop (queued), never inside the callback
// that settled it, so a socket or reply signal handler is never re-entered by
// the code that resumes.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

template <class T> class Deferred {
    // Declared before the awaiter names it (defined below).
    struct State;

public:
    Deferred() : m_state(std::make_shared<State>()) {}

    bool isSettled() const { return m_state->settled; }
    // True when both copies settle the same result.
    bool sameAs(const Deferred &other) const { return m_state == other.m_state; }

    void resolve(T value) const
    {
        if (m_state->settled)
            return;
        m_state->settled = true;
        m_state->value.emplace(std::move(value));
        wake();
    }

    void reject(std::exception_ptr error) const
    {
        if (m_state->settled)
            return;
        m_state->settled = true;
        m_state->error = std::move(error);
        wake();
    }

    template <class E> void fail(E error) const { reject(std::make_exception_ptr(std::move(error))); }

    struct Awaiter {
        std::shared_ptr<typename Deferred::State> state;
        bool await_ready() const noexcept { return state->settled; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { state->waiter = h; }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return std::move(*state->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    struct State {
        bool settled = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

    void wake() const
    {
        auto h = std::exchange(m_state->waiter, nullptr);
        if (!h)
            return;
        // Keep the state alive until the coroutine has read it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h, keep = m_state] { h.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

// The value of a Deferred that carries no result.
struct Done {};
