// Conversation and message endpoints.
#include "Api.h"

namespace {
// Reads and writes a conversation's messages, read marks, typing reports and invites. Operations
// that need more than one step run in a free coroutine that owns its copy of the Api, because the
// object the member was called on may be a temporary that is gone after the first suspension.
// History goes through requestLarge, so its decoding stays off the main thread. Read marks and
// typing calls turn failures into a plain result, while the others let them reach the caller.
QString chatPath(qint64 chatId, const char *tail = nullptr)
{
    QString p = QStringLiteral("api/chats/") + QString::number(chatId);
    // The tail brings its own slash: chatPath(7, "/read") gives api/chats/7/read, and no tail
    // gives api/chats/7.
    if (tail)
        p += QLatin1String(tail);
    return p;
}

QCoro::Task<QList<Message>> messagesFlow(Api api, qint64 chatId, std::optional<qint64> before, qint64 limit)
{
    Api::Query q{{QStringLiteral("limit"), QString::number(limit)}};
    // Without before, the query holds limit alone; limit 50 and before 900 give
    // limit=50&before=900.
    if (before)
        q.append({QStringLiteral("before"), QString::number(*before)});
    const auto r = co_await Api::requestLarge<MessagesResponse>(api, "GET", chatPath(chatId, "/messages"), q, std::nullopt);
    co_return r.messages;
}

QCoro::Task<bool> markReadFlow(Api api, qint64 chatId, qint64 messageId)
{
    try {
        const auto ack = co_await Api::request<ControlAck>(api, "POST", chatPath(chatId, "/read"), {},
                                                          Json::Out().put(u"messageId", messageId).obj());
        // A 2xx reply without ok counts as success; an explicit false is passed on.
        co_return ack.ok.value_or(true);
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<> sendTypingFlow(Api api, qint64 chatId, QString device)
{
    try {
        co_await Api::request<ControlAck>(api, "POST", chatPath(chatId, "/typing"), {},
                                          Json::Out().put(u"device", device).obj());
    } catch (const std::exception &) {
        // dropped
    }
}

QCoro::Task<QList<TypingUser>> fetchTypingFlow(Api api, qint64 chatId, QString device)
{
    Api::Query query;
    query.append({QStringLiteral("device"), device});
    try {
        // The reply may be the bare literal null, which the optional type decodes as none instead
        // of throwing.
        const auto r = co_await Api::request<std::optional<TypingResponse>>(api, "GET", chatPath(chatId, "/typing"),
                                                                            std::move(query), std::nullopt);
        co_return r ? r->typing : QList<TypingUser>{};
    } catch (const std::exception &) {
        // A failure gives the same empty list as nobody typing, so callers cannot tell the two
        // apart.
        co_return {};
    }
}
} // namespace

QCoro::Task<QList<Message>> Api::messages(qint64 chatId, std::optional<qint64> before, qint64 limit) const
{
    return messagesFlow(*this, chatId, before, limit);
}

QCoro::Task<Message> Api::send(qint64 chatId, QString text, std::optional<qint64> replyTo) const
{
    return request<Message>(*this, "POST", chatPath(chatId, "/messages"), {},
                            Json::Out().put(u"text", text).opt(u"replyTo", replyTo).obj());
}

QCoro::Task<bool> Api::markRead(qint64 chatId, qint64 messageId) const
{
    return markReadFlow(*this, chatId, messageId);
}

QCoro::Task<ChatSummary> Api::joinByCode(QString code) const
{
    return request<ChatSummary>(*this, "POST", QStringLiteral("api/chats/join"), {},
                                Json::Out().put(u"code", code).obj());
}

QCoro::Task<> Api::sendTyping(qint64 chatId, QString device) const
{
    return sendTypingFlow(*this, chatId, std::move(device));
}

QCoro::Task<QList<TypingUser>> Api::fetchTyping(qint64 chatId, QString device) const
{
    return fetchTypingFlow(*this, chatId, std::move(device));
}

// The path is built without chatPath, since a message is addressed by its own id.
QCoro::Task<Message> Api::edit(qint64 messageId, QString text) const
{
    return request<Message>(*this, "PATCH", QStringLiteral("api/messages/") + QString::number(messageId), {},
                            Json::Out().put(u"text", text).obj());
}

// The path names the chat that receives the message; the body names the message to forward.
QCoro::Task<Message> Api::forward(qint64 toChatId, qint64 messageId) const
{
    return request<Message>(*this, "POST", chatPath(toChatId, "/forward"), {},
                            Json::Out().put(u"messageId", messageId).obj());
}

// The three invite operations share one path and send no body, so the HTTP method alone tells them
// apart.
QCoro::Task<InviteResponse> Api::inviteCode(qint64 chatId) const
{
    return request<InviteResponse>(*this, "GET", chatPath(chatId, "/invite"), {}, std::nullopt);
}

QCoro::Task<InviteResponse> Api::rotateInvite(qint64 chatId) const
{
    return request<InviteResponse>(*this, "POST", chatPath(chatId, "/invite"), {}, std::nullopt);
}

QCoro::Task<InviteResponse> Api::revokeInvite(qint64 chatId) const
{
    return request<InviteResponse>(*this, "DELETE", chatPath(chatId, "/invite"), {}, std::nullopt);
}
