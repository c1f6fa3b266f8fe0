// Conversations whose first history page is being fetched, and the message events
// they received meanwhile. A history that is not held takes no events, so the page,
// read before those events, gets them applied once it is stored: none is lost or
// undone. Kept per store, only while a first load runs.
#pragma once

#include "models/Message.h"

#include <QHash>
#include <QList>

#include <optional>

class Store;

namespace FirstLoads {

struct Event {
    std::optional<Message> message;  // a new or edited message; none: a deletion
    qint64 removedId = 0;
};

struct Load {
    int loaders = 0;
    QList<Event> events;
};

inline QHash<const Store *, QHash<qint64, Load>> &all()
{
    static QHash<const Store *, QHash<qint64, Load>> loads;
    return loads;
}

inline void begin(const Store *store, qint64 chatId)
{
    ++all()[store][chatId].loaders;
}

// Keeps an event for a conversation without history; false when no first load runs.
inline bool keep(const Store *store, qint64 chatId, Event event)
{
    const auto s = all().find(store);
    if (s == all().end())
        return false;
    const auto load = s->find(chatId);
    if (load == s->end())
        return false;
    load->events.append(std::move(event));
    return true;
}

// Ends one first load; returns the events to apply when its page was `stored`.
inline QList<Event> end(const Store *store, qint64 chatId, bool stored)
{
    const auto s = all().find(store);
    if (s == all().end())
        return {};
    const auto load = s->find(chatId);
    if (load == s->end())
        return {};
    QList<Event> events;
    if (stored)
        events = std::exchange(load->events, {});
    if (--load->loaders <= 0)
        s->erase(load);
    if (s->isEmpty())
        all().erase(s);
    return events;
}

// Drops a store's loads (the store is going away).
inline void forget(const Store *store)
{
    all().remove(store);
}

} // namespace FirstLoads
