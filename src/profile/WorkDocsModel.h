// The work screen's documents, following Store::workDocs row by row. Saving
// and deleting go through the store.
#pragma once

#include "WorkItemsModel.h"

#include "models/WorkItems.h"

class WorkDocsModel : public WorkItemsModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, BodyRole, RowTitleRole, RowBodyRole };

    explicit WorkDocsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Saves the editor's copy: the document with that id (a new one when the
    // id is empty or unknown), stamped now; it moves to the top.
    Q_INVOKABLE void save(const QString &id, const QString &title, const QString &body);
    // Deletes the document of that row.
    Q_INVOKABLE void remove(int row);

private:
    void sync() override;

    QList<WorkDoc> m_rows;
};
