// The work screen's tasks, following Store::workTasks row by row. Adding,
// ticking and deleting go through the store.
#pragma once

#include "WorkItemsModel.h"

#include "models/WorkItems.h"

class WorkTasksModel : public WorkItemsModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DoneRole };

    explicit WorkTasksModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The entry field's text as typed; the store trims it and skips a blank one.
    Q_INVOKABLE void add(const QString &draft);
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void remove(int row);

private:
    void sync() override;

    QList<WorkTask> m_rows;
};
