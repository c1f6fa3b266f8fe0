// Conversation management endpoints.
#include "Api.h"

namespace {
// Manages conversations: pinning, creating, renaming, members and roles. Calls that return a
// record go straight to Api::request, which decodes the reply; those with nothing to return go
// through acknowledged, which still checks the reply and then drops it. Every member here passes a
// copy of the Api into the coroutine, so a temporary Api may be gone before the reply arrives.
QCoro::Task<> acknowledged(Api api, QByteArray method, QString path, std::optional<QJsonObject> body)
{
    // Decoding as Ack keeps failures visible: a non-2xx status throws ApiError, and a 2xx body
    // that is no object of Booleans throws the decode error.
    co_await Api::request<Api::Ack>(std::move(api), std::move(method), std::move(path), {}, std::move(body));
}
} // namespace

QCoro::Task<> Api::deleteMessage(qint64 id) const
{
    return acknowledged(*this, "DELETE", QStringLiteral("api/messages/%1").arg(id), std::nullopt);
}

QCoro::Task<ChatSummary> Api::setPinned(qint64 messageId, bool pinned) const
{
    // The parentheses are needed because + binds tighter than ?:. For example, setPinned(42,
    // false) posts to api/messages/42/unpin.
    return request<ChatSummary>(*this, "POST",
                                QStringLiteral("api/messages/%1/").arg(messageId)
                                    + (pinned ? QStringLiteral("pin") : QStringLiteral("unpin")),
                                {}, std::nullopt);
}

QCoro::Task<ChatSummary> Api::createDirect(qint64 userId) const
{
    return request<ChatSummary>(*this, "POST", QStringLiteral("api/chats"), {},
                                Json::Out().put(u"kind", QStringLiteral("direct")).put(u"userId", userId).obj());
}

QCoro::Task<ChatSummary> Api::createGroup(QString title, QList<qint64> memberIds) const
{
    return request<ChatSummary>(
        *this, "POST", QStringLiteral("api/chats"), {},
        Json::Out().put(u"kind", QStringLiteral("group")).put(u"title", title).put(u"memberIds", memberIds).obj());
}

// Shares its path and method with renameChat; the one key in the body tells which setting changes.
QCoro::Task<ChatSummary> Api::setTovakAgent(qint64 chatId, bool on) const
{
    return request<ChatSummary>(*this, "PATCH", QStringLiteral("api/chats/%1").arg(chatId), {},
                                Json::Out().put(u"tovakAgent", on).obj());
}

QCoro::Task<ChatSummary> Api::renameChat(qint64 chatId, QString title) const
{
    return request<ChatSummary>(*this, "PATCH", QStringLiteral("api/chats/%1").arg(chatId), {},
                                Json::Out().put(u"title", title).obj());
}

QCoro::Task<> Api::deleteChat(qint64 chatId) const
{
    return acknowledged(*this, "DELETE", QStringLiteral("api/chats/%1").arg(chatId), std::nullopt);
}

QCoro::Task<ChatSummary> Api::addGroupMembers(qint64 chatId, QList<qint64> userIds) const
{
    return request<ChatSummary>(*this, "POST", QStringLiteral("api/chats/%1/members").arg(chatId), {},
                                Json::Out().put(u"user_ids", userIds).obj());
}

QCoro::Task<> Api::removeChatMember(qint64 chatId, qint64 userId) const
{
    // The first arg fills %1 and the second %2, so chat 7 and user 3 give api/chats/7/members/3.
    return acknowledged(*this, "DELETE", QStringLiteral("api/chats/%1/members/%2").arg(chatId).arg(userId),
                        std::nullopt);
}

QCoro::Task<GroupRolesResponse> Api::groupRoles() const
{
    return request<GroupRolesResponse>(*this, "GET", QStringLiteral("api/communities"), {}, std::nullopt);
}

QCoro::Task<> Api::setGroupRole(qint64 chatId, qint64 userId, QString role) const
{
    return acknowledged(*this, "POST", QStringLiteral("api/groups/%1/role").arg(chatId),
                        Json::Out().put(u"user_id", userId).put(u"role", role).obj());
}
