// Applies a new keyed list to a list model's rows as row removes, moves, inserts
// and changes, never as a reset, so views keep their delegates, current item and
// scroll position.
//
//   class MachinesModel : public QAbstractListModel {
//       friend struct KeyedList;  // it makes the model's protected begin/end calls (::KeyedList in a namespace)
//       ...
//   };
//   KeyedList::apply(*this, m_rows, next, [](const auto &row) { return row.key; });
//
// Rows are matched by key through a hash: the first row of a key in the old list
// is the first row of that key in the new one, the second the second, and so on,
// so a key listed twice gives two rows. Old rows without a match go first, in
// runs from the end. Then the new list is walked in order: a kept row out of place
// moves up to its place, a run of new rows goes in at once, and a kept row whose
// data changed is announced with one dataChanged. Matching is linear in the rows;
// finding a row to move costs no more than the move itself (the distance it covers).
#pragma once

#include "util/ListMove.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

#include <type_traits>
#include <utility>
#include <vector>

struct KeyedList {
    // Rows of one type: a kept row that differs (==) is replaced by the new one.
    template <class Model, class Row, class KeyOf>
    static void apply(Model &model, QList<Row> &rows, const QList<Row> &next, KeyOf keyOf)
    {
        apply(
            model, rows, next, keyOf, [](const Row &n) { return n; },
            [](Row &row, const Row &n) {
                if (row == n)
                    return false;
                row = n;
                return true;
            });
    }

    // `keyOf` takes a row of either list; `make(next)` builds a new row;
    // `update(row, next)` brings a kept row up to date and says whether its data changed.
    template <class Model, class Row, class Next, class KeyOf, class Make, class Update>
    static void apply(Model &model, QList<Row> &rows, const QList<Next> &next, KeyOf keyOf, Make make, Update update)
    {
        using Key = std::decay_t<decltype(keyOf(std::declval<const Next &>()))>;
        const qsizetype oldCount = rows.size();
        const qsizetype newCount = next.size();

        // The old rows of each key, in order: `first` holds the earliest unmatched
        // one, `later` chains each to the next of the same key.
        QHash<Key, qsizetype> first;
        first.reserve(oldCount);
        std::vector<qsizetype> later(size_t(oldCount), -1);
        for (qsizetype i = oldCount - 1; i >= 0; --i) {
            const Key key = keyOf(rows.at(i));
            const auto it = first.find(key);
            if (it == first.end()) {
                first.insert(key, i);
            } else {
                later[size_t(i)] = *it;
                *it = i;
            }
        }
        std::vector<qsizetype> match(size_t(newCount), -1);  // the old row of each new one, or -1
        std::vector<bool> kept(size_t(oldCount), false);
        for (qsizetype j = 0; j < newCount; ++j) {
            const auto it = first.find(keyOf(next.at(j)));
            if (it == first.end() || *it < 0)
                continue;
            match[size_t(j)] = *it;
            kept[size_t(*it)] = true;
            *it = later[size_t(*it)];
        }

        // Removes, in runs from the end so that the positions before hold.
        for (qsizetype i = oldCount - 1; i >= 0; --i) {
            if (kept[size_t(i)])
                continue;
            qsizetype from = i;
            while (from > 0 && !kept[size_t(from - 1)])
                --from;
            model.beginRemoveRows(QModelIndex(), int(from), int(i));
            rows.remove(from, i - from + 1);
            model.endRemoveRows();
            i = from;
        }

        // The kept rows' order among themselves (their rank) and the ranks still
        // waiting behind the rows already placed, as a list in rank order: rows
        // from the current place on are exactly the waiting ones, in that order.
        std::vector<qsizetype> rank(size_t(oldCount), -1);
        qsizetype keptCount = 0;
        for (qsizetype i = 0; i < oldCount; ++i)
            if (kept[size_t(i)])
                rank[size_t(i)] = keptCount++;
        std::vector<qsizetype> after(static_cast<size_t>(keptCount)), before(static_cast<size_t>(keptCount));
        for (qsizetype r = 0; r < keptCount; ++r) {
            after[size_t(r)] = r + 1;
            before[size_t(r)] = r - 1;
        }
        qsizetype head = keptCount > 0 ? 0 : -1;
        auto unlink = [&](qsizetype r) {
            const qsizetype a = after[size_t(r)] < keptCount ? after[size_t(r)] : -1;
            const qsizetype b = before[size_t(r)];
            if (b >= 0)
                after[size_t(b)] = a >= 0 ? a : keptCount;
            else
                head = a;
            if (a >= 0)
                before[size_t(a)] = b;
        };

        for (qsizetype j = 0; j < newCount; ++j) {
            if (match[size_t(j)] < 0) {
                qsizetype end = j + 1;
                while (end < newCount && match[size_t(end)] < 0)
                    ++end;
                QList<Row> made;
                made.reserve(end - j);
                for (qsizetype t = j; t < end; ++t)
                    made.append(make(next.at(t)));
                model.beginInsertRows(QModelIndex(), int(j), int(end - 1));
                if (j == rows.size())
                    rows.append(std::move(made));
                else
                    for (qsizetype t = 0; t < made.size(); ++t)
                        rows.insert(j + t, std::move(made[t]));
                model.endInsertRows();
                j = end - 1;
                continue;
            }
            const qsizetype r = rank[size_t(match[size_t(j)])];
            if (r != head) {
                qsizetype from = j;
                for (qsizetype w = head; w != r; w = after[size_t(w)])
                    ++from;
                model.beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(j));
                moveEntry(rows, from, j);
                model.endMoveRows();
            }
            unlink(r);
            if (update(rows[j], next.at(j))) {
                const QModelIndex at = model.index(int(j), 0);
                Q_EMIT model.dataChanged(at, at);
            }
        }
    }
};
