// Transcription and avatar upload endpoints.
#include "Api.h"

namespace {
// Uploads raw bytes instead of a JSON body, then decodes the JSON reply as T. The idle time-out is
// a parameter because transcription passes kUploadIdle and the avatars kRequestIdle.
template <class T>
QCoro::Task<T> uploadFlow(Api api, QString path, Api::Query query, QByteArray data, std::chrono::milliseconds idle)
{
    const NetReply r = co_await Api::rawUpload(api, std::move(path), std::move(query), std::move(data), idle);
    co_return Api::decodeResponse<T>(r.body, r.status);
}

// Reads the reply as a map of texts and picks "text". If that key is absent, QMap::value gives a
// null string, so the caller sees an empty transcript and no exception.
QCoro::Task<QString> transcribeFlow(Api api, QByteArray data, Api::Query query)
{
    const auto texts = co_await uploadFlow<QMap<QString, QString>>(api, QStringLiteral("api/transcribe"),
                                                                   std::move(query), std::move(data),
                                                                   NetSession::kUploadIdle);
    co_return texts.value(QStringLiteral("text"));
}
} // namespace

QCoro::Task<Message> Api::setTranscript(qint64 messageId, QString transcript, bool fallback) const
{
    return request<Message>(*this, "POST", QStringLiteral("api/messages/%1/transcript").arg(messageId), {},
                            Json::Out().put(u"transcript", transcript).put(u"fallback", fallback).obj());
}

QCoro::Task<User> Api::uploadAvatar(QByteArray jpeg) const
{
    return uploadFlow<User>(*this, QStringLiteral("api/me/avatar"), {}, std::move(jpeg), NetSession::kRequestIdle);
}

QCoro::Task<ChatSummary> Api::uploadChatAvatar(qint64 chatId, QByteArray jpeg) const
{
    return uploadFlow<ChatSummary>(*this, QStringLiteral("api/chats/%1/avatar").arg(chatId), {}, std::move(jpeg),
                                   NetSession::kRequestIdle);
}

// The extension is sent in each case, the language only when it is set and not empty: "m4a" with
// "sv" gives ext and lang, "m4a" with "" gives ext alone.
QCoro::Task<QString> Api::transcribe(QByteArray data, QString ext, std::optional<QString> lang) const
{
    Query q{{QStringLiteral("ext"), ext}};
    if (lang && !lang->isEmpty())
        q.append({QStringLiteral("lang"), *lang});
    return transcribeFlow(*this, std::move(data), std::move(q));
}

QCoro::Task<QMap<QString, bool>> Api::transcriptionKeyStatus() const
{
    return request<QMap<QString, bool>>(*this, "GET", QStringLiteral("api/admin/transcription-keys"), {}, std::nullopt);
}

// An empty key is left out of the body, so the request then carries {} and not an empty "openai"
// text.
QCoro::Task<QMap<QString, bool>> Api::setTranscriptionKeys(QString openai) const
{
    Json::Out body;
    if (!openai.isEmpty())
        body.put(u"openai", openai);
    return request<QMap<QString, bool>>(*this, "POST", QStringLiteral("api/admin/transcription-keys"), {}, body.obj());
}
