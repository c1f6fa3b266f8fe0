// Conversations whose first history page is being fetched, and the message events
// they received meanwhile. The page, read before those events, gets them applied once
// it is stored: none is lost or undone. Events are kept also while a history is held
// (made by a send, say), since a resync may drop that history before the page comes.
// Held by the store, only while a first load runs.
#pragma once

#include "models/Message.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <optional>

namespace FirstLoads {

struct Event {
    std::optional<Message> message;  // a new or edited message; none: a deletion
    qint64 removedId = 0;
};

struct Load {
    int loaders = 0;
    quint64 dropped = 0;  // events no longer kept, counted from the first
    QList<Event> events;
};

using Loads = QHash<qint64, Load>;

// Starts one first load; the token marks the events that arrive from now on, the only
// ones its page (read after this) can lack.
inline quint64 begin(Loads &loads, qint64 chatId)
{
    Load &load = loads[chatId];
    ++load.loaders;
    return load.dropped + quint64(load.events.size());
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

// Ends the first load that began with `token`; returns the events to apply when its page
// was `stored`: those that arrived since it began. Events from before it are in its page,
// and those kept for a load that ended unstored belong to no page.
inline QList<Event> end(Loads &loads, qint64 chatId, quint64 token, bool stored)
{
    const auto load = loads.find(chatId);
    if (load == loads.end())
        return {};
    QList<Event> events;
    if (stored) {
        const qsizetype from = qsizetype(std::min<quint64>(token - std::min(token, load->dropped),
                                                           quint64(load->events.size())));
        events = load->events.mid(from);
        load->dropped += quint64(load->events.size());
        load->events.clear();
    }
    if (--load->loaders <= 0)
        loads.erase(load);
    return events;
}

} // namespace FirstLoads
