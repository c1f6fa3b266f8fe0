// Applies a new list of keyed rows to a list model as removes, moves, inserts
// and changes, so views keep their delegates and the model is never reset.
#pragma once

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit KeyedListModel(QObject *parent = nullptr)
        : QAbstractListModel(parent)
    {
    }

protected:
    // `key(row)` identifies a row of either list; `make(next)` builds a new row;
    // `update(row, next)` brings a kept row up to date and says whether its data
    // changed.
    template <class T, class N, class Key, class Make, class Update>
    void applyKeyed(QList<T> &rows, const QList<N> &next, Key key, Make make, Update update)
    {
        using K = decltype(key(next.front()));
        QSet<K> wanted;
        for (const N &n : next)
            wanted.insert(key(n));
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            if (wanted.contains(key(rows[i])))
                continue;
            beginRemoveRows({}, i, i);
            rows.removeAt(i);
            endRemoveRows();
        }
        for (int i = 0; i < int(next.size()); ++i) {
            const K k = key(next[i]);
            int at = -1;
            for (int j = i; j < int(rows.size()); ++j)
                if (key(rows[j]) == k) {
                    at = j;
                    break;
                }
            if (at < 0) {
                beginInsertRows({}, i, i);
                rows.insert(i, make(next[i]));
                endInsertRows();
                continue;
            }
            if (at != i) {
                beginMoveRows({}, at, at, {}, i);
                rows.move(at, i);
                endMoveRows();
            }
            if (update(rows[i], next[i]))
                Q_EMIT dataChanged(index(i), index(i));
        }
    }
};
