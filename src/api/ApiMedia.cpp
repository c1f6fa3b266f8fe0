// Media upload endpoints.
#include "Api.h"

namespace {
// Uploads media as raw bytes and posts albums that refer to files by name. As the body of an
// upload holds only the bytes, everything else about it travels in the query. Each upload passes
// through rawUpload and then decodeResponse, so a transport failure surfaces as NetworkError and a
// non-2xx reply as ApiError. An album is plain JSON and goes through Api::request.
QCoro::Task<Message> uploadMediaFlow(Api api, qint64 chatId, QByteArray data, Api::Query query)
{
    const NetReply r = co_await Api::rawUpload(api, QStringLiteral("api/chats/%1/media").arg(chatId), std::move(query),
                                               std::move(data), NetSession::kUploadIdle);
    co_return Api::decodeResponse<Message>(r.body, r.status);
}

QCoro::Task<QString> uploadBlobFlow(Api api, qint64 chatId, QByteArray data, Api::Query query)
{
    const NetReply r = co_await Api::rawUpload(api, QStringLiteral("api/chats/%1/blob").arg(chatId), std::move(query),
                                               std::move(data), NetSession::kUploadIdle);
    const auto texts = Api::decodeResponse<QMap<QString, QString>>(r.body, r.status);
    const auto it = texts.constFind(QStringLiteral("file"));
    // A 2xx reply can still lack the key; throwing here keeps a missing name from looking like a
    // result.
    if (it == texts.cend())
        throw ApiError(QStringLiteral("no file in blob response"));
    co_return *it;
}
} // namespace

QCoro::Task<Message> Api::uploadMedia(qint64 chatId, QByteArray data, QString kind, QString ext, QString caption,
                                      std::optional<qint64> width, std::optional<qint64> height, bool clientTranscribe,
                                      std::optional<QString> engine, std::optional<QString> lang) const
{
    Query q{{QStringLiteral("kind"), kind}, {QStringLiteral("ext"), ext}};
    if (!caption.isEmpty())
        q.append({QStringLiteral("caption"), caption});
    // Tests for presence, not value: a width of 0 is still sent as w=0.
    if (width)
        q.append({QStringLiteral("w"), QString::number(*width)});
    if (height)
        q.append({QStringLiteral("h"), QString::number(*height)});
    if (clientTranscribe)
        q.append({QStringLiteral("client_transcribe"), QStringLiteral("true")});
    // Unlike lang below, an engine that is set but empty is still sent.
    if (engine)
        q.append({QStringLiteral("engine"), *engine});
    if (lang && !lang->isEmpty())
        q.append({QStringLiteral("lang"), *lang});
    return uploadMediaFlow(*this, chatId, std::move(data), std::move(q));
}

QCoro::Task<QString> Api::uploadBlob(qint64 chatId, QByteArray data, QString kind, QString ext) const
{
    return uploadBlobFlow(*this, chatId, std::move(data), {{QStringLiteral("kind"), kind}, {QStringLiteral("ext"), ext}});
}

QCoro::Task<Message> Api::sendAlbum(qint64 chatId, QString caption, QList<AlbumItem> items) const
{
    QJsonArray list;
    // The list keeps the order of items, and each entry names its file rather than carrying bytes.
    for (const AlbumItem &item : items) {
        Json::Out entry;
        entry.put(u"kind", item.kind).put(u"file", item.file).opt(u"w", item.width).opt(u"h", item.height);
        if (item.name && !item.name->isEmpty())
            entry.put(u"name", *item.name);
        list.append(entry.obj());
    }
    Json::Out body;
    body.put(u"items", QJsonValue(list));
    // An empty caption leaves the key out, as in uploadMedia.
    if (!caption.isEmpty())
        body.put(u"caption", caption);
    return request<Message>(*this, "POST", QStringLiteral("api/chats/%1/album").arg(chatId), {}, body.obj());
}
