// Conversations whose first history page is being fetched, and the message events
// they received meanwhile. A history that is not held takes no events, so the page,
// read before those events, gets them applied once it is stored: none is lost or
// undone. Held by the store, only while a first load runs.
#pragma once

#include "models/Message.h"

#include <QHash>
#include <QList>

#include <optional>

namespace FirstLoads {

struct Event {
    std::optional<Message> message;  // a new or edited message; none: a deletion
    qint64 removedId = 0;
};

struct Load {
    int loaders = 0;
    QList<Event> events;
};

using Loads = QHash<qint64, Load>;

inline void begin(Loads &loads, qint64 chatId)
{
    ++loads[chatId].loaders;
}

// Keeps an event for a conversation without history; false when no first load runs.
inline bool keep(Loads &loads, qint64 chatId, Event event)
{
    const auto load = loads.find(chatId);
    if (load == loads.end())
        return false;
    load->events.append(std::move(event));
    return true;
}

// Ends one first load; returns the events to apply when its page was `stored`.
inline QList<Event> end(Loads &loads, qint64 chatId, bool stored)
{
    const auto load = loads.find(chatId);
    if (load == loads.end())
        return {};
    QList<Event> events;
    if (stored)
        events = std::exchange(load->events, {});
    if (--load->loaders <= 0)
        loads.erase(load);
    return events;
}

} // namespace FirstLoads
