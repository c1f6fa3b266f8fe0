/*
 * Lists the store's work documents and passes edits back to it. Reading runs from the store
 * through sync() into m_rows; save() and remove() only call the store and leave m_rows as it is.
 */
#include "WorkDocsModel.h"

#include "WorkText.h"
#include "util/Timing.h"

WorkDocsModel::WorkDocsModel(QObject *parent)
    : WorkItemsModel(&StoreState::workDocsChanged, parent)
{
}

void WorkDocsModel::sync()
{
    follow(m_rows, m_store ? m_store->workDocs() : QList<WorkDoc>());
}

int WorkDocsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WorkDocsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WorkDoc &doc = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        // save() can parse this form back into the same id.
        return doc.id.toString(QUuid::WithoutBraces).toUpper();
    case TitleRole:
        return doc.title;
    case BodyRole:
        return doc.body;
    case RowTitleRole:
        // The row roles carry text shaped for the list, while title and body stay as stored for
        // editing.
        return WorkText::docRowTitle(doc.title);
    case RowBodyRole:
        return WorkText::docRowBody(doc.body);
    default:
        return {};
    }
}

QHash<int, QByteArray> WorkDocsModel::roleNames() const
{
    return {{IdRole, "docId"}, {TitleRole, "title"}, {BodyRole, "body"},
            {RowTitleRole, "rowTitle"}, {RowBodyRole, "rowBody"}};
}

void WorkDocsModel::save(const QString &id, const QString &title, const QString &body)
{
    if (!m_store)
        return;
    WorkDoc doc;
    const QUuid known = QUuid::fromString(id);
    // An empty or malformed id parses to null; the document then keeps the id it was constructed
    // with.
    if (!known.isNull())
        doc.id = known;
    doc.title = title;
    doc.body = body;
    doc.updatedAt = Timing::instance().now();
    m_store->saveWorkDoc(doc);
}

void WorkDocsModel::remove(int row)
{
    // The range check comes first because QList::at() requires a valid position.
    if (m_store && row >= 0 && row < count())
        m_store->deleteWorkDoc(m_rows.at(row));
}
