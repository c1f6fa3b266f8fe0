// Server routing: the client and raw id behind every global id, folding of extra
// servers' records, avatar URLs, and the merge of one conversation summary into the
// list. (Server URL normalisation is in ServerURL.cpp.)
#include "store/Store.h"

#include "api/Pins.h"
#include "models/IDCodec.h"
#include "store/BootstrapRebuild.h"
#include "store/ChatListModel.h"
#include "store/StoreSignInSupport.h"
#include "util/ListMove.h"

#include <algorithm>

// --- URLs and clients ------------------------------------------------------------------

namespace {
// Only web addresses name a server: any other scheme ("file:", "qrc:", "data:")
// would make REST calls read local resources.
bool isHttpScheme(const QUrl &url)
{
    const QString s = url.scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}
} // namespace

std::optional<Api> Store::api() const
{
    QString t = serverURLString().trimmed();
    if (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    if (t.isEmpty())
        return std::nullopt;
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || !isHttpScheme(url))
        return std::nullopt;
    return Api(PinRegistry::shared().upgraded(url), token());
}

std::optional<Api> Store::apiFor(qint64 server) const
{
    if (server == 0)
        return api();
    for (const auto &p : extraServers()) {
        if (p.serverId != server)
            continue;
        const auto url = normalizedServerURL(p.url);
        if (!url)
            return std::nullopt;
        std::optional<QString> tok;
        if (const auto it = serverTokens().constFind(server); it != serverTokens().constEnd())
            tok = *it;
        return Api(PinRegistry::shared().upgraded(*url), tok);
    }
    return std::nullopt;
}

std::optional<Store::Route> Store::route(qint64 id) const
{
    const auto d = IDCodec::decode(id);
    if (d.server < 0)
        return std::nullopt;
    auto c = apiFor(d.server);
    if (!c)
        return std::nullopt;
    return Route{std::move(*c), d.real, d.server};
}

std::optional<Store::RoutedChat> Store::routed(qint64 chatId) const
{
    auto r = route(chatId);
    if (!r)
        return std::nullopt;
    return RoutedChat{std::move(r->api), r->real};
}

bool Store::pinnable(const QUrl &url)
{
    return url.scheme() == QLatin1String("http");
}

// --- folding ---------------------------------------------------------------------------

qint64 Store::mapUserId(qint64 id, qint64 server) const
{
    if (server == 0)
        return id;
    if (me()) {
        const auto it = serverMeId().constFind(server);
        if (it != serverMeId().constEnd() && *it == id)
            return me()->id;
    }
    return IDCodec::encode(id, server);
}

QString Store::absolutizeMediaPath(const QString &path, const QString &base)
{
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://")))
        return path;
    if (path.startsWith(QLatin1Char('/')))
        return base + path;
    return base + QLatin1Char('/') + path;
}

void Store::remap(User &user, qint64 server) const
{
    if (server == 0)
        return;
    user.id = mapUserId(user.id, server);
}

void Store::remap(Message &m, qint64 server) const
{
    if (server == 0)
        return;
    m.id = IDCodec::encode(m.id, server);
    m.chatId = IDCodec::encode(m.chatId, server);
    m.senderId = mapUserId(m.senderId, server);
    if (m.replyTo) {
        m.replyTo->id = IDCodec::encode(m.replyTo->id, server);
        m.replyTo->senderId = mapUserId(m.replyTo->senderId, server);
    }
    if (m.reactions)
        for (auto &r : *m.reactions)
            for (auto &u : r.userIds)
                u = mapUserId(u, server);
    if (m.forwardedFrom)
        m.forwardedFrom->senderId = mapUserId(m.forwardedFrom->senderId, server);
    const auto c = apiFor(server);
    if (!c)
        return;
    const QString base = c->base.toString(QUrl::FullyEncoded);
    if (m.media)
        m.media->url = absolutizeMediaPath(m.media->url, base);
    if (m.album)
        for (auto &item : *m.album)
            item.url = absolutizeMediaPath(item.url, base);
}

void Store::remap(ChatSummary &chat, qint64 server) const
{
    if (server == 0)
        return;
    chat.id = IDCodec::encode(chat.id, server);
    for (auto &u : chat.members)
        remap(u, server);
    if (chat.lastMessage)
        remap(*chat.lastMessage, server);
    if (chat.pinnedMessage)
        remap(*chat.pinnedMessage, server);
    if (chat.reads)
        for (auto &r : *chat.reads) {
            r.userId = mapUserId(r.userId, server);
            r.lastReadId = IDCodec::encode(r.lastReadId, server);
        }
}

// --- avatars ---------------------------------------------------------------------------

std::optional<QUrl> Store::avatarURL(qint64 userId) const
{
    const auto c = apiFor(IDCodec::serverId(userId));
    if (!c)
        return std::nullopt;
    std::optional<qint64> version;
    bool found = false;
    for (const auto &u : users())
        if (u.id == userId) {
            version = u.avatarAt;
            found = true;
            break;
        }
    if (!found && me() && me()->id == userId) {
        version = me()->avatarAt;
        found = true;
    }
    if (!found || !version)
        return std::nullopt;
    return c->avatarURL(IDCodec::decode(userId).real, *version);
}

std::optional<QUrl> Store::chatAvatarURL(const ChatSummary &chat) const
{
    if (chat.isGroup()) {
        const auto c = apiFor(IDCodec::serverId(chat.id));
        if (!c || !chat.avatarAt)
            return std::nullopt;
        return c->chatAvatarURL(IDCodec::decode(chat.id).real, *chat.avatarAt);
    }
    std::optional<qint64> who;
    for (const auto &m : chat.members)
        if (!me() || m.id != me()->id) {
            who = m.id;
            break;
        }
    if (!who && me())
        who = me()->id;
    if (!who)
        return std::nullopt;
    return avatarURL(*who);
}

void Store::uploadGroupAvatar(qint64 chatId, QByteArray jpeg)
{
    [](QPointer<Store> self, qint64 id, QByteArray data) -> QCoro::Task<> {
        if (self)
            co_await self->uploadGroupAvatarTask(id, std::move(data));
    }(this, chatId, std::move(jpeg));
}

QCoro::Task<> Store::uploadGroupAvatarTask(qint64 chatId, QByteArray jpeg)
{
    const auto r = route(chatId);
    if (!r)
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 gen = serverGeneration.value(r->server);
    std::optional<ChatSummary> got;
    std::optional<QString> error;
    try {
        got = co_await r->api.uploadChatAvatar(r->real, jpeg);
    } catch (const ApiError &e) {
        error = e.message();
    } catch (const Json::DecodeError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || self->sessionCounter != session || self->serverGeneration.value(r->server) != gen)
        co_return;
    if (error) {
        self->setLastError(error);
        co_return;
    }
    self->remap(*got, r->server);
    self->upsertChat(std::move(*got));
    self->setLastError(std::nullopt);
}

// --- the conversation list -------------------------------------------------------------

void Store::upsertChat(ChatSummary chat)
{
    const auto &list = chats();
    qsizetype found = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == chat.id) {
            found = i;
            break;
        }
    if (found >= 0 && !chat.unread)
        chat.unread = list[found].unread;

    seedReads(chat);
    cacheVisiblePreview(chat.lastMessage);
    if (chat.lastMessage && !isBotUser(chat.lastMessage->senderId) && !chat.lastMessage->isCCControl())
        bumpUserActivity(chat.id, chat.lastMessage->createdAt);
    resolveBuriedUserActivity(chat);

    if (m_chatListModel)
        m_chatListModel->hintSingleChange(chat.id);
    mutateChats([&](ChatList &l) {
        // Reads go through a const view: a changing access would copy each summary
        // a list model shares.
        const ChatList &read = l;
        qsizetype at = -1;
        for (qsizetype i = 0; i < read.size(); ++i)
            if (read[i].id == chat.id) {
                at = i;
                break;
            }
        if (at < 0) {
            l.append(chat);
            at = l.size() - 1;
        } else {
            l[at] = chat;
        }
        // The rest is sorted; move the one changed entry to its place (stable:
        // it goes after the entries with the same activity time that were
        // before it, before those that were after it).
        const qint64 a = read[at].activityAt();
        qsizetype to = at;
        while (to > 0 && read[to - 1].activityAt() < a)
            --to;
        if (to == at)
            while (to + 1 < read.size() && read[to + 1].activityAt() > a)
                ++to;
        if (to != at)
            l.move(at, to);
        if (!std::is_sorted(read.begin(), read.end(), SignIn::newerFirst))
            l.stableSort(SignIn::newerFirst);
    });
}

void Store::seedReads(const ChatSummary &chat)
{
    if (!chat.reads)
        return;
    mutateReads([&](auto &reads) {
        mutateReadAt([&](auto &at) { BootstrapRebuild::mergeReadMarks(chat, reads, at); });
    });
}

// The marks of a whole list in one change of each map, as a bootstrap brings them:
// one notification instead of two per conversation.
void Store::seedReads(const ChatList &chats)
{
    if (std::none_of(chats.begin(), chats.end(), [](const ChatSummary &c) { return c.reads.has_value(); }))
        return;
    mutateReads([&](auto &reads) {
        mutateReadAt([&](auto &at) {
            for (const auto &chat : chats)
                if (chat.reads)
                    BootstrapRebuild::mergeReadMarks(chat, reads, at);
        });
    });
}

ChatListModel *Store::chatListModel()
{
    if (!m_chatListModel)
        m_chatListModel = new ChatListModel(this, this);
    return m_chatListModel;
}
