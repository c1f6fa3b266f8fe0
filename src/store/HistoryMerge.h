// Merging a fetched run of server messages into a loaded history.
#pragma once

#include "models/Message.h"

#include <QList>

#include <algorithm>
#include <limits>

// fetched: a contiguous run of the server's history (one page or several adjoining ones).
// Within the run's id range the server's copies replace the held ones, so messages missed
// while the link was down are filled in, edits are applied and deleted messages go; held
// messages outside the range stay, and unsent copies stay last. fromStart: the run begins
// with the conversation's first message, so nothing held before it is still on the server.
inline QList<Message> mergeFetchedRun(const QList<Message> &held, QList<Message> fetched, bool fromStart = false)
{
    fetched.removeIf([](const Message &m) { return m.id <= 0; });
    std::sort(fetched.begin(), fetched.end(), [](const Message &a, const Message &b) { return a.id < b.id; });
    fetched.erase(std::unique(fetched.begin(), fetched.end(), [](const Message &a, const Message &b) { return a.id == b.id; }),
                  fetched.end());
    if (fetched.isEmpty() && !fromStart)
        return held;
    const qint64 lo = fromStart ? 0 : fetched.first().id;
    const qint64 hi = fetched.isEmpty() ? std::numeric_limits<qint64>::max() : fetched.last().id;
    QList<Message> older, newer, pending;
    for (const Message &m : held) {
        if (m.id <= 0)
            pending.append(m);
        else if (m.id < lo)
            older.append(m);
        else if (m.id > hi)
            newer.append(m);
    }
    return older + fetched + newer + pending;
}
