// Applies a new list of keyed rows to a list model as removes, moves, inserts
// and changes, so views keep their delegates and the model is never reset.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class FleetKeyedModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Rows are identified by their `key` member; a kept row whose value
    // differs is replaced and announced with one dataChanged.
    template <class Row>
    void applyKeyed(QList<Row> &rows, const QList<Row> &next)
    {
        if (rows.isEmpty()) {
            if (!next.isEmpty()) {
                beginInsertRows({}, 0, int(next.size()) - 1);
                rows = next;
                endInsertRows();
            }
            return;
        }
        QSet<QString> wanted;
        wanted.reserve(next.size());
        for (const Row &n : next)
            wanted.insert(n.key);
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            if (wanted.contains(rows[i].key))
                continue;
            beginRemoveRows({}, i, i);
            rows.removeAt(i);
            endRemoveRows();
        }
        for (int i = 0; i < int(next.size()); ++i) {
            const QString &k = next[i].key;
            int at = -1;
            for (int j = i; j < int(rows.size()); ++j)
                if (rows[j].key == k) {
                    at = j;
                    break;
                }
            if (at < 0) {
                beginInsertRows({}, i, i);
                rows.insert(i, next[i]);
                endInsertRows();
                continue;
            }
            if (at != i) {
                beginMoveRows({}, at, at, {}, i);
                rows.move(at, i);
                endMoveRows();
            }
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                Q_EMIT dataChanged(index(i), index(i));
            }
        }
    }
};
