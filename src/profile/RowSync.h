// Brings a model's copy of a list in line with a new list of the same records,
// row by row: removes, moves to the new place, changes and inserts, matching
// records by id. Each change and its notification happen together.
#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

template <class Record, class Model>
void syncRows(Model &model, QList<Record> &rows, const QList<Record> &next)
{
    // Rows whose record is gone, from the end so that the positions hold.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const auto id = rows.at(i).id;
        if (std::none_of(next.begin(), next.end(), [&](const Record &r) { return r.id == id; })) {
            model.beginRemove(int(i));
            rows.removeAt(i);
            model.endRemove();
        }
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        const Record &want = next.at(i);
        if (i < rows.size() && rows.at(i).id == want.id) {
            if (!(rows.at(i) == want)) {
                rows[i] = want;
                model.changed(int(i));
            }
            continue;
        }
        qsizetype from = -1;
        for (qsizetype j = i + 1; j < rows.size(); ++j)
            if (rows.at(j).id == want.id) {
                from = j;
                break;
            }
        if (from >= 0) {
            model.beginMove(int(from), int(i));
            rows.move(from, i);
            model.endMove();
            if (!(rows.at(i) == want)) {
                rows[i] = want;
                model.changed(int(i));
            }
        } else {
            model.beginInsert(int(i));
            rows.insert(i, want);
            model.endInsert();
        }
    }
}
