/*
 * Serves the folders of one level to a view as name and path rows, swapped as a whole by
 * setDirs().
 */
#include "FolderListModel.h"

FolderListModel::FolderListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CCFolder &f = m_dirs[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return f.name;
    case PathRole: return f.path;
    }
    return {};
}

QHash<int, QByteArray> FolderListModel::roleNames() const
{
    return {{NameRole, "name"}, {PathRole, "path"}};
}

void FolderListModel::setDirs(const QList<CCFolder> &dirs)
{
    const int before = count();
    beginResetModel();
    m_dirs = dirs;
    endResetModel();
    // A model reset doesn't notify the count property: three folders replaced by three others
    // reset the rows but emit no countChanged.
    if (count() != before)
        emit countChanged();
}
