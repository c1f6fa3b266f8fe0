// The subfolders of the level the folder browser shows, in the host's order.
#pragma once

#include "store/AppTypes.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class FolderListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by FolderBrowserModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole };

    explicit FolderListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_dirs.size()); }

    const QList<CCFolder> &dirs() const { return m_dirs; }
    // Another level: its rows replace the whole list.
    void setDirs(const QList<CCFolder> &dirs);

signals:
    void countChanged();

private:
    QList<CCFolder> m_dirs;
};
