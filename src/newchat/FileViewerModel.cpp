/*
 * Reads one host file into a growing string. QML sets store, chat and path, then load() starts the
 * coroutine run(), which asks the store for a chunk, passes its text to appendText() and moves on
 * until end of file, an error, the cap or a lost store. finish() then ends the loading state, and
 * entries() describes the file for saving.
 */
#include "FileViewerModel.h"

#include "FileKinds.h"

FileViewerModel::FileViewerModel(QObject *parent) : QObject(parent) {}

void FileViewerModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void FileViewerModel::setChatId(qint64 chatId)
{
    if (m_chatId == chatId)
        return;
    m_chatId = chatId;
    emit chatIdChanged();
}

void FileViewerModel::setPath(const QString &path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit pathChanged();
}

void FileViewerModel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

QString FileViewerModel::capText() const
{
    return FileKinds::sizeString(kCap);
}

QVariantList FileViewerModel::entries() const
{
    return {QVariantMap{{QStringLiteral("name"), m_name},
                        {QStringLiteral("path"), m_path},
                        {QStringLiteral("isDir"), false},
                        {QStringLiteral("size"), m_size}}};
}

void FileViewerModel::load()
{
    // Without a store the call leaves m_started untouched, so a later call can still start the
    // reading.
    if (m_started || !m_store)
        return;
    m_started = true;
    run(m_chatId, m_path);
}

void FileViewerModel::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    m_content += text;
    // m_content already holds the chunk when either signal goes out, so a handler of one sees the
    // same text as a handler of the other.
    emit appended(text);
    emit contentChanged();
}

void FileViewerModel::finish()
{
    m_loading = false;
    emit loadingChanged();
}

QCoro::Task<> FileViewerModel::run(qint64 chatId, QString path)
{
    // The model may be destroyed during the wait, so no member may be touched after co_await until
    // self is checked.
    QPointer self = this;
    qint64 position = 0;
    for (;;) {
        QPointer<Store> store = m_store;
        if (!store)
            break;
        const auto chunk = co_await store->ccReadFileChunk(path, position, chatId);
        if (!self)
            co_return;
        if (!chunk || chunk->err) {
            // A failure after some text keeps the text as the result.
            if (m_content.isEmpty()) {
                m_error = chunk ? *chunk->err : QStringLiteral("unreachable");
                emit errorChanged();
            }
            break;
        }
        appendText(chunk->text);
        // A negative size is stored as 0, the value for not known.
        m_size = std::max<qint64>(chunk->size, 0);
        if (chunk->eof)
            break;
        // A host that does not move forward would be asked for the same chunk
        // for ever: treat it as the end of the file.
        if (chunk->next <= position)
            break;
        position = chunk->next;
        // Tested after appending, so a chunk is never cut: with next at 200000, 400000 and 600000,
        // the third chunk is kept whole and the reading stops there.
        if (position >= kCap) {
            m_truncated = true;
            emit truncatedChanged();
            break;
        }
    }
    finish();
}
