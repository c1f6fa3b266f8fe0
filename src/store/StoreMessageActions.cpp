// Actions on one existing message (edit, delete, pin, forward) and the last
// client of a user. Each goes to the server the ids belong to, with that
// server's raw ids, and extra servers' replies are folded before they merge.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "util/Localization.h"

// The own account has one id in the store but a separate one on each extra server. If me is 7 and
// server 2 knows the account as 31, then 7 becomes 31 there; other ids are simply decoded.
qint64 Store::unmapUserId(qint64 userId, qint64 server) const
{
    if (server != 0 && me() && userId == me()->id)
        if (const auto own = serverMeId().constFind(server); own != serverMeId().constEnd())
            return *own;
    return IDCodec::decode(userId).real;
}

QCoro::Task<bool> Store::editMessage(Message message, QString text)
{
    if (!canSendTo(message.chatId))
        co_return false;
    const auto r = route(message.chatId);
    // An unsent copy's negative id encodes no server and is passed as it is.
    const qint64 rawId = message.id > 0 ? IDCodec::decode(message.id).real : message.id;
    auto edited = co_await whileCurrent(r->server, r->api.edit(rawId, text));
    if (!edited)
        co_return false;
    // The reply carries raw ids; merged without this, it would be looked up under the wrong
    // conversation.
    remap(*edited, r->server);
    upsertMessage(*edited);
    // The list's last message, pinned message and preview are separate copies that upsertMessage
    // leaves alone.
    refreshChatLastIfNeeded(*edited);
    co_return true;
}

QCoro::Task<> Store::deleteMessage(Message message)
{
    const auto r = route(message.chatId);
    if (!r)
        co_return;
    const qint64 rawId = message.id > 0 ? IDCodec::decode(message.id).real : message.id;
    // The message goes locally once the server has confirmed, under the store's ids rather than
    // the raw one.
    if (co_await whileCurrent(r->server, r->api.deleteMessage(rawId)))
        removeMessage(message.chatId, message.id);
}

QCoro::Task<> Store::setPinned(Message message, bool pinned)
{
    const auto r = route(message.chatId);
    // A pending message has no server id to pin yet.
    if (!r || message.isPending)
        co_return;
    auto chat = co_await whileCurrent(r->server, r->api.setPinned(IDCodec::decode(message.id).real, pinned));
    if (!chat)
        co_return;
    remap(*chat, r->server);
    upsertChat(*chat);
}

QCoro::Task<bool> Store::forward(Message message, qint64 toChatId)
{
    const auto r = route(toChatId);
    if (!r)
        co_return false;
    // The request names the message by raw id, which means something just on its own server;
    // elsewhere the same number could be another message.
    if (IDCodec::serverId(message.id) != r->server) {
        setLastError(L("This message can't be forwarded to a conversation on another server"));
        co_return false;
    }
    auto copy = co_await whileCurrent(r->server, r->api.forward(r->real, IDCodec::decode(message.id).real));
    if (!copy)
        co_return false;
    remap(*copy, r->server);
    // Without a loaded history just the conversation's row in the list is updated.
    if (messages().contains(copy->chatId))
        upsertMessage(*copy);
    updateChatLast(*copy);
    setLastError(std::nullopt);
    co_return true;
}

// Finds or opens the direct conversation first and returns its id once the forward has succeeded.
QCoro::Task<std::optional<qint64>> Store::forward(Message message, User toUser)
{
    QPointer<Store> self = this;
    const auto chat = co_await startDirect(std::move(toUser));
    if (!self || !chat)
        co_return std::nullopt;
    const bool forwarded = co_await forward(std::move(message), chat->id);
    if (!self || !forwarded)
        co_return std::nullopt;
    co_return chat->id;
}

// An unknown server and a failed request both give nullopt.
QCoro::Task<std::optional<UserClient>> Store::userClient(qint64 userId)
{
    const qint64 server = IDCodec::serverId(userId);
    if (server < 0)
        co_return std::nullopt;
    const auto client = apiFor(server);
    if (!client)
        co_return std::nullopt;
    try {
        co_return co_await client->userClient(unmapUserId(userId, server));
    } catch (...) {
        co_return std::nullopt;
    }
}
