/*
 * Fetches a conversation's .env file names through the store and signals changes to the list, the
 * loaded flag and the failure flag separately; it also vets names typed for new files.
 */
#include "EnvFilesModel.h"

#include "models/Blanks.h"
#include "store/Store.h"

EnvFilesModel::EnvFilesModel(qint64 chatId, Store *store, QObject *parent)
    : QObject(parent), m_chatId(chatId), m_store(store)
{
}

void EnvFilesModel::load()
{
    loading();
}

QCoro::Task<> EnvFilesModel::loading()
{
    setLoadFailed(false);
    QPointer self = this;
    QPointer<Store> store = m_store;
    if (!store)
        co_return;
    const auto files = co_await store->ccListEnvFiles(m_chatId);
    // The model may be destroyed while the fetch is suspended, so no member is touched before this
    // check.
    if (!self)
        co_return;
    if (!files) {
        // A failed reload after a good one keeps the list on screen.
        setLoadFailed(true);
        co_return;
    }
    if (*files != m_files) {
        m_files = *files;
        Q_EMIT filesChanged();
    }
    // Set by the first success and not cleared by later failures; an empty first list emits no
    // filesChanged but still counts as loaded.
    if (!m_loaded) {
        m_loaded = true;
        Q_EMIT loadedChanged();
    }
}

void EnvFilesModel::setLoadFailed(bool on)
{
    if (m_loadFailed == on)
        return;
    m_loadFailed = on;
    Q_EMIT loadFailedChanged();
}

QString EnvFilesModel::acceptedName(const QString &typed)
{
    const QString name = trimBlanks(typed);
    if (!name.startsWith(QLatin1String(".env")) || name.contains(QLatin1Char('/')))
        return {};
    // No wire form carries these sensibly.
    for (const QChar c : name)
        if (c == QChar(0) || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            return {};
    return name;
}
