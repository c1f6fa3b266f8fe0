/*
 * Presents the store's tasks to QML and passes edits back to the store. Only sync writes m_rows,
 * so an added, ticked or deleted task shows here after the store emits workTasksChanged.
 */
#include "WorkTasksModel.h"

WorkTasksModel::WorkTasksModel(QObject *parent)
    : WorkItemsModel(&StoreState::workTasksChanged, parent)
{
}

void WorkTasksModel::sync()
{
    // With no store the rows follow an empty list, which clears them.
    follow(m_rows, m_store ? m_store->workTasks() : QList<WorkTask>());
}

int WorkTasksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WorkTasksModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WorkTask &task = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return task.id.toString(QUuid::WithoutBraces).toUpper();
    case TitleRole:
        return task.title;
    case DoneRole:
        return task.done;
    default:
        return {};
    }
}

QHash<int, QByteArray> WorkTasksModel::roleNames() const
{
    return {{IdRole, "taskId"}, {TitleRole, "title"}, {DoneRole, "done"}};
}

void WorkTasksModel::add(const QString &draft)
{
    if (m_store)
        m_store->addWorkTask(draft);
}

void WorkTasksModel::toggle(int row)
{
    // QML may pass -1 or a row that is gone; m_rows.at needs one in range.
    if (m_store && row >= 0 && row < count())
        m_store->toggleWorkTask(m_rows.at(row));
}

void WorkTasksModel::remove(int row)
{
    if (m_store && row >= 0 && row < count())
        m_store->deleteWorkTask(m_rows.at(row));
}
