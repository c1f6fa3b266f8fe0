// Merging a fetched run of server messages into a loaded history.
#pragma once

#include "models/Message.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

// fetched: a contiguous run of the server's history (one page or several adjoining ones).
// Within the run's id range the server's copies replace the held ones, so messages missed
// while the link was down are filled in, edits are applied and deleted messages go; held
// messages outside the range stay, and unsent copies stay last. fromStart: the run begins
// with the conversation's first message, so nothing held before it is still on the server.
// heldBefore: the run was read from the conversation's newest end and these ids were held
// when the read began, so such a held message above the run is gone from the server (the
// newest message deleted while the link was down); messages that arrived while the run was
// read stay.
inline QList<Message> mergeFetchedRun(const QList<Message> &held, QList<Message> fetched, bool fromStart = false,
                                      const QSet<qint64> *heldBefore = nullptr)
{
    fetched.removeIf([](const Message &m) { return m.id <= 0; });
    std::sort(fetched.begin(), fetched.end(), [](const Message &a, const Message &b) { return a.id < b.id; });
    fetched.erase(std::unique(fetched.begin(), fetched.end(), [](const Message &a, const Message &b) { return a.id == b.id; }),
                  fetched.end());
    if (fetched.isEmpty() && !fromStart && !heldBefore)
        return held;
    const qint64 lo = fromStart ? 0 : fetched.isEmpty() ? std::numeric_limits<qint64>::max() : fetched.first().id;
    const qint64 hi = !fetched.isEmpty() ? fetched.last().id : heldBefore ? 0 : std::numeric_limits<qint64>::max();
    QList<Message> older, newer, pending;
    for (const Message &m : held) {
        if (m.id <= 0)
            pending.append(m);
        else if (m.id < lo)
            older.append(m);
        else if (m.id > hi && !(heldBefore && heldBefore->contains(m.id)))
            newer.append(m);
    }
    return older + fetched + newer + pending;
}

// The fetched run corrected by what live events did to the held history while the
// fetch was in flight (`before`: the history when the fetch started, `now`: as it is
// when the run is merged). A message deleted meanwhile stays deleted, one edited
// meanwhile keeps its live copy, and one that arrived meanwhile inside the run's id
// range is kept, so the older server copies never undo newer events. `removed`: the ids
// that events removed meanwhile, when known; otherwise every id held before and not now
// counts as removed.
inline QList<Message> withLiveChanges(const QList<Message> &before, const QList<Message> &now, QList<Message> fetched,
                                      const std::optional<QSet<qint64>> &removed = std::nullopt)
{
    QHash<qint64, const Message *> was, is;
    for (const Message &m : before)
        if (m.id > 0)
            was.insert(m.id, &m);
    for (const Message &m : now)
        if (m.id > 0)
            is.insert(m.id, &m);
    qint64 lo = std::numeric_limits<qint64>::max(), hi = 0;
    for (const Message &m : fetched)
        if (m.id > 0) {
            lo = std::min(lo, m.id);
            hi = std::max(hi, m.id);
        }
    QHash<qint64, qsizetype> at;
    for (qsizetype i = 0; i < fetched.size(); ++i)
        at.insert(fetched[i].id, i);
    QSet<qint64> gone;
    if (removed)
        gone = *removed;
    else
        for (auto it = was.cbegin(); it != was.cend(); ++it)
            if (!is.contains(it.key()))
                gone.insert(it.key());
    for (auto it = is.cbegin(); it != is.cend(); ++it) {
        const auto old = was.constFind(it.key());
        if (old != was.cend() && **old == **it)
            continue;
        const auto pos = at.constFind(it.key());
        if (pos != at.cend())
            fetched[*pos] = **it;
        else if (it.key() >= lo && it.key() <= hi)
            fetched.append(**it);
    }
    fetched.removeIf([&](const Message &m) { return gone.contains(m.id); });
    std::sort(fetched.begin(), fetched.end(), [](const Message &a, const Message &b) { return a.id < b.id; });
    return fetched;
}
