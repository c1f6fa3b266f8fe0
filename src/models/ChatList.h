// The conversation list: summaries in order, each kept on the heap and shared
// between copies of the list until one copy changes it. Moving a conversation to
// the top shifts one pointer per row above it instead of whole summaries, so a
// message costs the same in an account of 500 conversations as in one of 10,000.
// It reads like QList<ChatSummary>.
#pragma once

#include "Boxed.h"
#include "Chats.h"
#include "util/ListMove.h"

#include <QList>

#include <algorithm>
#include <initializer_list>
#include <iterator>

class ChatList {
    using Rows = QList<Boxed<ChatSummary>>;

    template <class Base, class Ref> class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ChatSummary;
        using difference_type = qsizetype;
        using pointer = std::remove_reference_t<Ref> *;
        using reference = Ref;

        Iter() = default;
        explicit Iter(Base it) : m_it(it) {}
        // A changing iterator converts to a reading one.
        template <class B, class R,
                  class = std::enable_if_t<std::is_convertible_v<B, Base> && !std::is_same_v<B, Base>>>
        Iter(const Iter<B, R> &o) : m_it(o.base())
        {
        }

        Ref operator*() const { return **m_it; }
        pointer operator->() const { return &**m_it; }
        Ref operator[](difference_type n) const { return *m_it[n]; }
        Iter &operator++() { return ++m_it, *this; }
        Iter operator++(int) { return Iter(m_it++); }
        Iter &operator--() { return --m_it, *this; }
        Iter operator--(int) { return Iter(m_it--); }
        Iter &operator+=(difference_type n) { return m_it += n, *this; }
        Iter &operator-=(difference_type n) { return m_it -= n, *this; }
        friend Iter operator+(Iter a, difference_type n) { return a += n; }
        friend Iter operator+(difference_type n, Iter a) { return a += n; }
        friend Iter operator-(Iter a, difference_type n) { return a -= n; }
        friend difference_type operator-(const Iter &a, const Iter &b) { return a.m_it - b.m_it; }
        friend bool operator==(const Iter &a, const Iter &b) { return a.m_it == b.m_it; }
        friend bool operator!=(const Iter &a, const Iter &b) { return a.m_it != b.m_it; }
        friend bool operator<(const Iter &a, const Iter &b) { return a.m_it < b.m_it; }
        friend bool operator>(const Iter &a, const Iter &b) { return a.m_it > b.m_it; }
        friend bool operator<=(const Iter &a, const Iter &b) { return a.m_it <= b.m_it; }
        friend bool operator>=(const Iter &a, const Iter &b) { return a.m_it >= b.m_it; }
        Base base() const { return m_it; }

    private:
        Base m_it{};
    };

public:
    using value_type = ChatSummary;
    using size_type = qsizetype;
    using iterator = Iter<Rows::iterator, ChatSummary &>;
    using const_iterator = Iter<Rows::const_iterator, const ChatSummary &>;

    ChatList() = default;
    ChatList(const QList<ChatSummary> &list)
    {
        m_rows.reserve(list.size());
        for (const ChatSummary &c : list)
            m_rows.append(Boxed<ChatSummary>(c));
    }
    ChatList(QList<ChatSummary> &&list)
    {
        m_rows.reserve(list.size());
        for (ChatSummary &c : list)
            m_rows.append(Boxed<ChatSummary>(std::move(c)));
    }
    ChatList(std::initializer_list<ChatSummary> list)
    {
        for (const ChatSummary &c : list)
            m_rows.append(Boxed<ChatSummary>(c));
    }
    // A plain list of the same summaries.
    QList<ChatSummary> toList() const { return QList<ChatSummary>(begin(), end()); }
    operator QList<ChatSummary>() const { return toList(); }

    qsizetype size() const { return m_rows.size(); }
    qsizetype count() const { return m_rows.size(); }
    qsizetype length() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool empty() const { return m_rows.isEmpty(); }
    void reserve(qsizetype n) { m_rows.reserve(n); }
    void clear() { m_rows.clear(); }

    const ChatSummary &operator[](qsizetype i) const { return *m_rows[i]; }
    const ChatSummary &at(qsizetype i) const { return *m_rows.at(i); }
    // Changing access copies that one summary first when another list shares it.
    ChatSummary &operator[](qsizetype i) { return *m_rows[i]; }
    // The summary at `i`, for a holder that keeps it as it is now (see Boxed::share).
    std::shared_ptr<const ChatSummary> share(qsizetype i) const { return m_rows[i].share(); }
    const ChatSummary &first() const { return *m_rows.first(); }
    const ChatSummary &last() const { return *m_rows.last(); }
    const ChatSummary &constFirst() const { return *m_rows.constFirst(); }
    const ChatSummary &constLast() const { return *m_rows.constLast(); }
    ChatSummary &first() { return *m_rows.first(); }
    ChatSummary &last() { return *m_rows.last(); }

    const_iterator begin() const { return const_iterator(m_rows.cbegin()); }
    const_iterator end() const { return const_iterator(m_rows.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    iterator begin() { return iterator(m_rows.begin()); }
    iterator end() { return iterator(m_rows.end()); }

    void append(const ChatSummary &c) { m_rows.append(Boxed<ChatSummary>(c)); }
    void append(ChatSummary &&c) { m_rows.append(Boxed<ChatSummary>(std::move(c))); }
    void append(const ChatList &other) { m_rows.append(other.m_rows); }
    void prepend(const ChatSummary &c) { m_rows.prepend(Boxed<ChatSummary>(c)); }
    void insert(qsizetype i, const ChatSummary &c) { m_rows.insert(i, Boxed<ChatSummary>(c)); }
    void removeAt(qsizetype i) { m_rows.removeAt(i); }
    void remove(qsizetype i, qsizetype n = 1) { m_rows.remove(i, n); }
    template <class Pred> qsizetype removeIf(Pred pred)
    {
        return m_rows.removeIf([&](const Boxed<ChatSummary> &c) { return pred(*c); });
    }
    // Moves the entry at `from` to `to`, as QList::move does; the summaries stay put.
    void move(qsizetype from, qsizetype to) { moveEntry(m_rows, from, to); }
    // A stable sort that moves the pointers, never the summaries.
    template <class Less> void stableSort(Less less)
    {
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](const Boxed<ChatSummary> &a, const Boxed<ChatSummary> &b) { return less(*a, *b); });
    }

    // Whether both are copies of one list that neither changed since.
    bool isSharedWith(const ChatList &other) const { return m_rows.isSharedWith(other.m_rows); }

    friend bool operator==(const ChatList &a, const ChatList &b) { return a.m_rows == b.m_rows; }
    friend bool operator!=(const ChatList &a, const ChatList &b) { return !(a == b); }
    friend bool operator==(const ChatList &a, const QList<ChatSummary> &b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.cbegin());
    }
    friend bool operator==(const QList<ChatSummary> &a, const ChatList &b) { return b == a; }

private:
    Rows m_rows;
};
