// A list model base whose rows carry a key: a new list is applied as row
// removes, moves, inserts and updates, never as a reset, so the views keep
// their delegates, current item and scroll position.
#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

template <class Row> class KeyedRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }

protected:
    // Row::key() identifies a row; rows compare with ==.
    void replaceRows(const QList<Row> &next)
    {
        auto indexOf = [this](const auto &key, int from) {
            for (int j = from; j < m_rows.size(); ++j)
                if (m_rows[j].key() == key)
                    return j;
            return -1;
        };
        auto inNext = [&next](const auto &key) {
            return std::any_of(next.cbegin(), next.cend(), [&key](const Row &r) { return r.key() == key; });
        };
        for (int i = int(m_rows.size()) - 1; i >= 0; --i)
            if (!inNext(m_rows[i].key())) {
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        for (int i = 0; i < next.size(); ++i) {
            if (i >= m_rows.size() || !(m_rows[i].key() == next[i].key())) {
                const int j = indexOf(next[i].key(), i + 1);
                if (j >= 0) {
                    beginMoveRows({}, j, j, {}, i);
                    m_rows.move(j, i);
                    endMoveRows();
                } else {
                    beginInsertRows({}, i, i);
                    m_rows.insert(i, next[i]);
                    endInsertRows();
                    continue;
                }
            }
            if (!(m_rows[i] == next[i])) {
                m_rows[i] = next[i];
                emit dataChanged(index(i), index(i));
            }
        }
    }

    QList<Row> m_rows;
};
