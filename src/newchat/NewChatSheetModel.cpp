/*
 * Keeps a cached flag for whether the machine picker shows, and selects the chat a finished
 * session start returns. Both setters and the connected store signals go through update(), which
 * recomputes the flag and signals only when it flips.
 */
#include "NewChatSheetModel.h"

NewChatSheetModel::NewChatSheetModel(QObject *parent)
    : QObject(parent)
{
}

void NewChatSheetModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store) {
        // Everything Store::claudeClients() reads for whether the list is empty.
        for (auto signal : {&Store::claudeHostOnlineChanged, &Store::claudeHostNameChanged,
                            &Store::claudeUsageChanged, &Store::extraServersChanged, &Store::serverTokensChanged})
            connect(m_store, signal, this, &NewChatSheetModel::update);
    }
    update();
    emit storeChanged();
}

void NewChatSheetModel::setJoinByCode(bool on)
{
    if (m_joinByCode == on)
        return;
    m_joinByCode = on;
    emit joinByCodeChanged();
    update();
}

void NewChatSheetModel::update()
{
    const bool shows = m_store && !m_store->claudeClients().isEmpty() && !m_store->isGuest() && !m_joinByCode;
    if (shows == m_showsPicker)
        return;
    m_showsPicker = shows;
    emit showsPickerChanged();
}

void NewChatSheetModel::finish(const QVariant &id)
{
    bool ok = false;
    // The conversion reports failure through ok, so an id of "42" selects chat 42 while "abc" or a
    // null value leaves the selection alone.
    const qint64 value = id.toLongLong(&ok);
    if (m_store && id.isValid() && !id.isNull() && ok)
        m_store->setSelectedChatId(value);
}
