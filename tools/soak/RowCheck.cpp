/*
 * Compares the rows shown for one conversation with the server's stored messages and adds the
 * differences to a running tally. A first pass over the shown rows finds repeats, unknown ids and
 * differing content, and records which ids were seen and the lowest of them. A second pass over
 * the sorted stored ids, from that lowest one on, finds what is missing.
 */
#include "RowCheck.h"

#include <QHash>

#include <algorithm>

void compareRows(RowTally &t, qint64 chat, const QList<ShownRow> &shown, const QList<StoredMessage> &stored, int page)
{
    QHash<qint64, const StoredMessage *> byId;
    // The map points into `stored`, which must stay unchanged while it is in use.
    for (const StoredMessage &m : stored)
        byId.insert(m.id, &m);
    QHash<qint64, int> seen;
    qint64 oldest = 0;
    for (const ShownRow &r : shown) {
        if (r.id <= 0)
            continue;
        oldest = oldest == 0 ? r.id : std::min(oldest, r.id);
        // Tested for exactly 2, so a message shown three times still counts as one doubled.
        if (++seen[r.id] == 2) {
            ++t.doubled;
            t.notes << QStringLiteral("chat %1: %2 shown twice or more").arg(chat).arg(r.id);
        }
        const auto it = byId.constFind(r.id);
        if (it == byId.cend()) {
            if (seen[r.id] == 1) {
                ++t.phantom;
                t.notes << QStringLiteral("chat %1: %2 shown, not on the server").arg(chat).arg(r.id);
            }
            continue;
        }
        if (seen[r.id] == 1 && (r.text != (*it)->text || r.edited != (*it)->edited)) {
            ++t.stale;
            t.notes << QStringLiteral("chat %1: %2 shown as \"%3\"%4, stored as \"%5\"%6")
                           .arg(chat).arg(r.id).arg(r.text, r.edited ? QStringLiteral(" (edited)") : QString(),
                                                    (*it)->text, (*it)->edited ? QStringLiteral(" (edited)") : QString());
        }
    }
    QList<qint64> ids;
    for (const StoredMessage &m : stored)
        ids << m.id;
    std::sort(ids.begin(), ids.end());
    // With nothing shown, the range starts `page` messages from the end: 60 stored and a page of
    // 50 start at index 10, so 50 count as lost. With 30 stored the index is held at 0 and all 30
    // count.
    if (oldest == 0 && !ids.isEmpty())
        oldest = ids.at(std::max<qsizetype>(0, ids.size() - page));
    QList<qint64> missing;
    for (const qint64 id : std::as_const(ids)) {
        if (id < oldest)
            continue;
        // Counts the missing messages too, so lost is a part of compared.
        ++t.compared;
        if (!seen.contains(id))
            missing << id;
    }
    t.lost += missing.size();
    if (!missing.isEmpty()) {
        QStringList some;
        for (const qint64 id : missing.mid(0, 10))
            some << QString::number(id);
        t.notes << QStringLiteral("chat %1: %2 stored from %3 on not shown (%4%5)")
                       .arg(chat).arg(missing.size()).arg(oldest).arg(some.join(QStringLiteral(", ")),
                                                                      missing.size() > 10 ? QStringLiteral(", …") : QString());
    }
}
