// An optional value kept on the heap and shared between copies until one of
// them changes it. A record that holds large optional parts (a conversation's
// last and pinned message) stays small this way: lists of such records move and
// copy a pointer per part instead of the whole message. It reads like
// std::optional; a copy is cheap, and a change through one copy never shows
// in another.
#pragma once

#include "Hashing.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>

template <class T> class Boxed {
public:
    using value_type = T;

    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(const T &v) : m_p(std::make_shared<T>(v)) {}
    Boxed(T &&v) : m_p(std::make_shared<T>(std::move(v))) {}
    Boxed(const std::optional<T> &o)
    {
        if (o)
            m_p = std::make_shared<T>(*o);
    }
    Boxed(std::optional<T> &&o)
    {
        if (o)
            m_p = std::make_shared<T>(std::move(*o));
    }

    Boxed &operator=(std::nullopt_t)
    {
        m_p.reset();
        return *this;
    }
    Boxed &operator=(const T &v)
    {
        m_p = std::make_shared<T>(v);
        return *this;
    }
    Boxed &operator=(T &&v)
    {
        m_p = std::make_shared<T>(std::move(v));
        return *this;
    }
    Boxed &operator=(const std::optional<T> &o) { return *this = Boxed(o); }
    Boxed &operator=(std::optional<T> &&o) { return *this = Boxed(std::move(o)); }

    bool has_value() const { return bool(m_p); }
    explicit operator bool() const { return bool(m_p); }

    const T &operator*() const { return *m_p; }
    const T *operator->() const { return m_p.get(); }
    // Changing access: the value is copied first when another copy shares it.
    T &operator*()
    {
        detach();
        return *m_p;
    }
    T *operator->()
    {
        detach();
        return m_p.get();
    }

    const T &value() const
    {
        if (!m_p)
            throw std::bad_optional_access();
        return *m_p;
    }
    T &value()
    {
        if (!m_p)
            throw std::bad_optional_access();
        detach();
        return *m_p;
    }
    template <class U> T value_or(U &&fallback) const
    {
        return m_p ? *m_p : static_cast<T>(std::forward<U>(fallback));
    }

    template <class... Args> T &emplace(Args &&...args)
    {
        m_p = std::make_shared<T>(std::forward<Args>(args)...);
        return *m_p;
    }
    void reset() { m_p.reset(); }

    // The value, held with this box and every copy of it; a later change through a
    // box copies it first, so what the holder sees never changes.
    std::shared_ptr<const T> share() const { return m_p; }

    std::optional<T> toOptional() const { return m_p ? std::optional<T>(*m_p) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    friend bool operator==(const Boxed &a, const Boxed &b)
    {
        if (a.m_p == b.m_p)
            return true;
        return a.m_p && b.m_p && *a.m_p == *b.m_p;
    }
    friend bool operator==(const Boxed &a, std::nullopt_t) { return !a.m_p; }
    friend bool operator==(const Boxed &a, const std::optional<T> &b)
    {
        return a.m_p ? b && *a.m_p == *b : !b;
    }

private:
    void detach()
    {
        if (m_p && m_p.use_count() > 1)
            m_p = std::make_shared<T>(std::as_const(*m_p));
    }

    std::shared_ptr<T> m_p;
};

// Hashes as the std::optional holding the same value does (the record hashing
// finds it by argument lookup).
template <class T> size_t qHash(const Boxed<T> &v, size_t seed = 0)
{
    return v ? Hashing::one(*v, seed) ^ size_t(0x5bd1e995) : seed ^ size_t(0x27d4eb2d);
}

// One shared_ptr, which holds no pointer into itself: lists move it with memcpy.
template <class T> Q_DECLARE_TYPEINFO_BODY(Boxed<T>, Q_RELOCATABLE_TYPE);
