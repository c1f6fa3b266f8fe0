// Attachments: one attachment as one message, several as one album. No
// optimistic copy: the message appears when the server has stored it.
#include "store/Store.h"

#include "store/StoreSignInSupport.h"

#include "models/Config.h"
#include "util/Localization.h"

#include <QFile>

// Takes in a message the server has stored. remap runs first, so the upsert, the chat's last
// message and the activity bump all use the remapped message. The last error is cleared too, so a
// caller with a failure still to show must set it again afterwards.
void Store::mergeUploaded(Message message, qint64 server, bool bumpActivity)
{
    remap(message, server);
    upsertMessage(message);
    updateChatLast(message);
    if (bumpActivity)
        bumpUserActivity(message.chatId, message.createdAt);
    setLastError(std::nullopt);
    if (server != 0)
        burstRefreshExtra(message.chatId);
}

// Uploads one attachment as a message. A failed upload returns its error text. An empty string
// means the upload went through but the store, session or server generation was no longer the
// same; sendMedia counts that as a failure too, since it only asks whether there is a value.
QCoro::Task<std::optional<QString>> Store::postMedia(qint64 chatId, QByteArray data, QString kind, QString ext,
                                                     QString caption, std::optional<qint64> width,
                                                     std::optional<qint64> height)
{
    const auto r = route(chatId);
    if (!r)
        co_return std::nullopt;
    QPointer<Store> self = this;
    // Taken before the wait and compared after it, so that a late reply does not write into a
    // newer session's state.
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(r->server);
    Message stored;
    try {
        stored = co_await r->api.uploadMedia(r->real, data, kind, ext, caption, width, height, false, std::nullopt,
                                             std::nullopt);
    } catch (...) {
        const QString text = SignIn::describe(std::current_exception());
        if (self && self->sameSession(session, r->server, gen))
            self->setLastError(text);
        co_return text;
    }
    if (!self || !self->sameSession(session, r->server, gen))
        co_return QString();
    mergeUploaded(stored, r->server, true);
    co_return std::nullopt;
}

QCoro::Task<bool> Store::sendMedia(qint64 chatId, QByteArray data, QString kind, QString ext, QString caption,
                                   std::optional<qint64> width, std::optional<qint64> height)
{
    const auto failure = co_await postMedia(chatId, data, kind, ext, caption, width, height);
    co_return !failure.has_value();
}

// Several attachments are uploaded one by one as blobs, and the number that arrive decides what is
// sent. Of three, one failure leaves two entries and an album of two; two failures leave one
// entry, so all three go again as single messages.
QCoro::Task<> Store::sendMediaBatch(qint64 chatId, QList<MediaUpload> items)
{
    const auto r = route(chatId);
    if (!canSendTo(chatId) || items.isEmpty())
        co_return;
    if (items.size() == 1) {
        const MediaUpload &m = items.first();
        co_await postMedia(chatId, m.data, m.kind, m.ext, m.caption, m.width, m.height);
        co_return;
    }
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(r->server);
    auto live = [&] { return self && self->sameSession(session, r->server, gen); };

    QString caption;
    // An album carries one caption, the first that is not empty: "", "a", "b" gives "a".
    for (const auto &m : items)
        if (!m.caption.isEmpty()) {
            caption = m.caption;
            break;
        }
    QList<Api::AlbumItem> entries;
    // The failure text of the last attachment that did not arrive.
    std::optional<QString> lastFailure;
    for (const auto &m : items) {
        try {
            const QString file = co_await r->api.uploadBlob(r->real, m.data, m.kind, m.ext);
            if (!live())
                co_return;
            entries.append(Api::AlbumItem{m.kind, file, m.width, m.height, m.name});
        } catch (...) {
            if (!live())
                co_return;
            // The loop goes on after a failure, so one attachment that fails does not hold back
            // the rest.
            lastFailure = SignIn::describe(std::current_exception());
            setLastError(lastFailure);
        }
    }
    if (entries.size() >= 2) {
        auto album = co_await whileCurrent(r->server, r->api.sendAlbum(r->real, caption, entries));
        if (!album)
            co_return;
        mergeUploaded(*album, r->server, true);
        // mergeUploaded has just cleared the last error, so the failure of an attachment missing
        // from the album is set again.
        if (lastFailure)
            setLastError(lastFailure);
        co_return;
    }
    // Too few blobs for an album: every attachment goes as a message of its own.
    lastFailure.reset();
    for (const auto &m : items) {
        // A named file goes out with its name as the text, in place of its caption.
        const QString text = m.kind == QLatin1String("file") && m.name ? *m.name : m.caption;
        const auto failure = co_await postMedia(chatId, m.data, m.kind, m.ext, text, m.width, m.height);
        if (!live())
            co_return;
        if (failure)
            lastFailure = failure;
    }
    // A later success clears the error: if the second of three fails and the third arrives, the
    // failure has to be set again here.
    if (lastFailure)
        setLastError(lastFailure);
}

// --- voice and transcription ---------------------------------------------------------------

QCoro::Task<> Store::sendVoiceMessage(qint64 chatId, QByteArray data, QUrl fileURL, std::optional<QString> transcript,
                                      TranscriptionEngine engine, bool priority)
{
    // The recording belongs to this send: removed whatever happens.
    struct RemoveRecording {
        // Empty for a URL that is not a local file; then nothing is removed. The object lives in
        // the coroutine frame, so its destructor also runs on the early returns below.
        QString path;
        ~RemoveRecording()
        {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } recording{fileURL.isLocalFile() ? fileURL.toLocalFile() : QString()};

    const auto r = route(chatId);
    if (!r)
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(r->server);
    auto live = [&] { return self && self->sameSession(session, r->server, gen); };
    const QString caption = priority ? Config::ccPriorityPrefix : QString();
    Message stored;
    try {
        // With an on-device engine the transcript follows in a second call, so the upload names no
        // engine or language; otherwise both go with it.
        if (engine.isOnDevice())
            stored = co_await r->api.uploadMedia(r->real, data, QStringLiteral("audio"), QStringLiteral("m4a"), caption,
                                                 std::nullopt, std::nullopt, true, std::nullopt, std::nullopt);
        else
            stored = co_await r->api.uploadMedia(r->real, data, QStringLiteral("audio"), QStringLiteral("m4a"), caption,
                                                 std::nullopt, std::nullopt, false, engine.rawValue(),
                                                 userSpeechLanguageCode());
    } catch (...) {
        if (live())
            setLastErrorFrom(std::current_exception());
        co_return;
    }
    if (!live())
        co_return;
    // Kept before remap can change it, because setTranscript takes the id as the server sent it.
    const qint64 rawId = stored.id;
    remap(stored, r->server);
    upsertMessage(stored);
    updateChatLast(stored);
    setLastError(std::nullopt);
    if (engine.isOnDevice()) {
        // A missing transcript and one of only blanks both become an empty text, which makes the
        // last argument of setTranscript true.
        const QString text = transcript.value_or(QString()).trimmed();
        std::optional<Message> updated;
        try {
            updated = co_await r->api.setTranscript(rawId, text, text.isEmpty());
        } catch (...) {
        }
        if (!live())
            co_return;
        if (updated) {
            remap(*updated, r->server);
            upsertMessage(*updated);
        }
    }
    if (r->server != 0)
        burstRefreshExtra(chatId);
    // Comes after the upload: when that fails, the method has already returned and this call is
    // not made.
    if (priority)
        co_await ccStopSession(chatId);
}

QCoro::Task<QString> Store::transcribeAudio(QByteArray data)
{
    const auto client = api();
    if (!client)
        co_return QString();
    try {
        // Awaited inside the try, so a failed request gives an empty string, the same result as
        // having no client.
        co_return co_await client->transcribe(data, QStringLiteral("m4a"), std::nullopt);
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<QMap<QString, bool>> Store::transcriptionKeyStatus()
{
    const auto client = api();
    if (!client)
        co_return {};
    try {
        co_return co_await client->transcriptionKeyStatus();
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<QMap<QString, bool>> Store::saveTranscriptionKeys(QString openai)
{
    const auto client = api();
    if (!client)
        co_return {};
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    QMap<QString, bool> status;
    try {
        status = co_await client->setTranscriptionKeys(openai);
    } catch (...) {
        if (self && self->sessionCounter == session)
            self->setLastErrorFrom(std::current_exception());
        co_return {};
    }
    if (!self || self->sessionCounter != session)
        co_return {};
    // A second wait, so the session is compared once more after it. The status returned is still
    // the one from the save.
    co_await resync();
    if (!self || self->sessionCounter != session)
        co_return {};
    setLastError(std::nullopt);
    co_return status;
}
