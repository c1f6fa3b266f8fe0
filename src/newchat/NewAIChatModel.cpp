/*
 * Creates a group with the store's agent as its one listed member and opens it. create() checks
 * the preconditions and starts run(), which keeps the model busy until the store answers, so a
 * second create() meanwhile does nothing.
 */
#include "NewAIChatModel.h"

#include "models/Blanks.h"

NewAIChatModel::NewAIChatModel(QObject *parent) : QObject(parent) {}

void NewAIChatModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

bool NewAIChatModel::canCreate() const
{
    return !m_busy && !trimBlanks(m_title).isEmpty();
}

void NewAIChatModel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    const bool could = canCreate();
    m_title = title;
    emit titleChanged();
    if (could != canCreate())
        emit canCreateChanged();
}

void NewAIChatModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    const bool could = canCreate();
    m_busy = busy;
    emit busyChanged();
    if (could != canCreate())
        emit canCreateChanged();
}

void NewAIChatModel::create()
{
    const QString name = trimBlanks(m_title);
    // The agent id is optional and is dereferenced below, so it has to be tested here.
    if (name.isEmpty() || m_busy || !m_store || !m_store->agentId())
        return;
    run(name, *m_store->agentId());
}

QCoro::Task<> NewAIChatModel::run(QString title, qint64 agent)
{
    QPointer self = this;
    QPointer<Store> store = m_store;
    setBusy(true);
    QList<qint64> members;
    members.append(agent);
    const auto chat = co_await store->createGroup(title, members);
    // This part needs only the store, so the new chat is opened even when the model was destroyed
    // during the await.
    if (store && chat) {
        store->setSelectedChatId(chat->id);
        store->setSection(AppSection::people);
    }
    if (!self)
        co_return;
    setBusy(false);
    emit finished();
}
