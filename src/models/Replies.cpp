/*
 * Converts the chat server's replies and its pushed events between JSON and records. In each pair
 * of fromJson and toJson the required fields go through req and put, the optional ones through
 * opt, under the same keys. BuildStatus also sorts its free-text state and label into a few
 * questions. A WebSocket frame takes two steps: fromFrame decodes it into a WsEvent, and
 * hasNeededFields then tells whether the fields for its type are there.
 */
#include "Replies.h"

#include <QLatin1StringView>

// --- small replies ----------------------------------------------------------

LoginResponse LoginResponse::fromJson(const Json::Obj &o)
{
    // Filled by position, so the order here must stay that of the members in the struct.
    return {o.req<QString>(u"token"), o.req<User>(u"user"), o.opt<qint64>(u"chatId")};
}

QJsonObject LoginResponse::toJson() const
{
    return Json::Out().put(u"token", token).put(u"user", user).opt(u"chatId", chatId);
}

InviteResponse InviteResponse::fromJson(const Json::Obj &o)
{
    return {o.opt<QString>(u"code")};
}

QJsonObject InviteResponse::toJson() const
{
    return Json::Out().opt(u"code", code);
}

LinkedServersResponse LinkedServersResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QList<QString>>(u"servers")};
}

QJsonObject LinkedServersResponse::toJson() const
{
    return Json::Out().put(u"servers", servers);
}

MessagesResponse MessagesResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QList<Message>>(u"messages")};
}

QJsonObject MessagesResponse::toJson() const
{
    return Json::Out().put(u"messages", messages);
}

// --- BuildStatus ------------------------------------------------------------

bool BuildStatus::isBuilding() const
{
    return state == QLatin1String("building");
}

bool BuildStatus::isDeploying() const
{
    return state == QLatin1String("deploying");
}

bool BuildStatus::isWaiting() const
{
    // Both spellings count as waiting, and neither makes isActive true.
    return state == QLatin1String("waiting") || state == QLatin1String("queued");
}

bool BuildStatus::isActive() const
{
    return isBuilding() || isDeploying();
}

bool BuildStatus::labelLooksLikeDeploy() const
{
    // The label is optional; without one there is no text to search, so only the state can make
    // the build count as shipping.
    if (!label)
        return false;
    // QString::toLower is Unicode case mapping without locale rules.
    const QString lower = label->toLower();
    static const QLatin1StringView words[] = {
        QLatin1StringView("deploy"), QLatin1StringView("publish"),  QLatin1StringView("uploading"),
        QLatin1StringView("upload"), QLatin1StringView("shipping"), QLatin1StringView("ship"),
        QLatin1StringView("ota"),    QLatin1StringView("install"),
    };
    // A plain substring search: "Uploading build 12" becomes "uploading build 12", which contains
    // "uploading", so the answer is true.
    for (const auto &w : words) {
        if (lower.contains(w))
            return true;
    }
    return false;
}

bool BuildStatus::isShipping() const
{
    if (isDeploying())
        return true;
    // The label counts only while building. State "building" with label "Publish" is shipping, but
    // "queued" with the same label is not.
    return isBuilding() && labelLooksLikeDeploy();
}

BuildStatus BuildStatus::fromJson(const Json::Obj &o)
{
    return {o.req<QString>(u"state"), o.opt<qint64>(u"percent"), o.opt<QString>(u"label")};
}

QJsonObject BuildStatus::toJson() const
{
    return Json::Out().put(u"state", state).opt(u"percent", percent).opt(u"label", label);
}

BuildsResponse BuildsResponse::fromJson(const Json::Obj &o)
{
    return {o.opt<BuildMap>(u"builds")};
}

QJsonObject BuildsResponse::toJson() const
{
    return Json::Out().opt(u"builds", builds);
}

// --- BootstrapResponse ------------------------------------------------------

BootstrapResponse BootstrapResponse::fromJson(const Json::Obj &o)
{
    // Set member by member, so a new field has to be added here and in toJson by hand; one
    // forgotten here still compiles and stays at its default. The streamed reader declared in the
    // header yields the same record, so a changed field concerns it too.
    BootstrapResponse b;
    b.me = o.req<User>(u"me");
    b.users = o.req<QList<User>>(u"users");
    b.chats = o.req<QList<ChatSummary>>(u"chats");
    b.agentId = o.opt<qint64>(u"agentId");
    b.botIds = o.opt<QList<qint64>>(u"botIds");
    b.notifPrefs = o.opt<NotifPrefs>(u"notifPrefs");
    b.transcriptionEngines = o.opt<QList<QString>>(u"transcriptionEngines");
    b.claudeHost = o.opt<ClaudeHost>(u"claudeHost");
    b.builds = o.opt<BuildMap>(u"builds");
    b.linkedServers = o.opt<QList<QString>>(u"linkedServers");
    b.discoveredServers = o.opt<QList<QString>>(u"discoveredServers");
    return b;
}

QJsonObject BootstrapResponse::toJson() const
{
    return Json::Out()
        .put(u"me", me)
        .put(u"users", users)
        .put(u"chats", chats)
        .opt(u"agentId", agentId)
        .opt(u"botIds", botIds)
        .opt(u"notifPrefs", notifPrefs)
        .opt(u"transcriptionEngines", transcriptionEngines)
        .opt(u"claudeHost", claudeHost)
        .opt(u"builds", builds)
        .opt(u"linkedServers", linkedServers)
        .opt(u"discoveredServers", discoveredServers);
}

// --- live agent status ------------------------------------------------------

CCLiveStatus CCLiveStatus::fromJson(const Json::Obj &o)
{
    // Every field is optional, so a status can be present with nothing set. That differs from a
    // ClaudeStatusResponse whose status is itself absent.
    CCLiveStatus s;
    s.state = o.opt<QString>(u"state");
    s.msgId = o.opt<qint64>(u"msgId");
    s.seen = o.opt<qint64>(u"seen");
    s.tok = o.opt<CCMeta::Tok>(u"tok");
    s.model = o.opt<QString>(u"model");
    s.acct = o.opt<QString>(u"acct");
    s.eff = o.opt<QString>(u"eff");
    s.at = o.opt<qint64>(u"at");
    return s;
}

QJsonObject CCLiveStatus::toJson() const
{
    return Json::Out()
        .opt(u"state", state)
        .opt(u"msgId", msgId)
        .opt(u"seen", seen)
        .opt(u"tok", tok)
        .opt(u"model", model)
        .opt(u"acct", acct)
        .opt(u"eff", eff)
        .opt(u"at", at);
}

ClaudeStatusResponse ClaudeStatusResponse::fromJson(const Json::Obj &o)
{
    return {o.opt<CCLiveStatus>(u"status")};
}

QJsonObject ClaudeStatusResponse::toJson() const
{
    return Json::Out().opt(u"status", status);
}

// --- WsEvent ----------------------------------------------------------------

bool WsEvent::hasNeededFields() const
{
    // The tests below ask whether an optional holds something, not what it holds: a chatId of 0 or
    // an empty state text still counts as present.
    const auto is = [this](const char *name) { return type == QLatin1String(name); };
    if (is("message") || is("messageEdited") || is("messageUpdated"))
        return message.has_value();
    // Typing needs the whole user record; a bare userId is not enough.
    if (is("typing"))
        return chatId && user;
    // Percent and label may be missing, so a handler must check them before use.
    if (is("buildStatus"))
        return chatId && state;
    // For claudeStatus only the conversation is certain. The status may be absent even when this
    // returns true, so test it before reading it.
    if (is("claudeStatus") || is("chatRemoved"))
        return chatId.has_value();
    // The time and the device are not demanded here.
    if (is("read"))
        return chatId && userId && messageId;
    if (is("messageDeleted"))
        return chatId && messageId;
    if (is("chatCreated") || is("chatUpdated"))
        return chat.has_value();
    if (is("userJoined") || is("userUpdated"))
        return user.has_value();
    // online is tested with has_value because false is a real value: a user going offline sends
    // online = false, and that event must pass.
    if (is("presence"))
        return userId.has_value() && online.has_value();
    // Passes without looking at onlineIds, so whoever handles the snapshot must cope with the list
    // being absent.
    if (is("presenceSnapshot"))
        return true;
    // A new event type needs its own branch above, or its events end here and count as unusable.
    return false;
}

std::optional<WsEvent> WsEvent::fromFrame(const QByteArray &bytes)
{
    // Json::decode refuses invalid UTF-8 and anything but an object here.
    try {
        // Success means only that the frame decoded. hasNeededFields is not called here, so the
        // caller has to ask it before relying on the optional fields.
        return Json::decode<WsEvent>(bytes);
    } catch (const Json::DecodeError &) {
        // Only decode errors become an empty result; any other exception passes on to the caller.
        return std::nullopt;
    }
}

// Designated initializers must follow the order in which the struct declares its members. A member
// left out of the list compiles and stays empty, so a new field needs a line here and one in
// toJson.
WsEvent WsEvent::fromJson(const Json::Obj &o)
{
    // Made in place: the event is large and most of its parts are absent.
    return WsEvent{
        .type = o.req<QString>(u"type"),
        .message = o.opt<Message>(u"message"),
        .chat = o.opt<ChatSummary>(u"chat"),
        .user = o.opt<User>(u"user"),
        .chatId = o.opt<qint64>(u"chatId"),
        .userId = o.opt<qint64>(u"userId"),
        .messageId = o.opt<qint64>(u"messageId"),
        .device = o.opt<QString>(u"device"),
        .at = o.opt<qint64>(u"at"),
        .online = o.opt<bool>(u"online"),
        .lastSeen = o.opt<qint64>(u"lastSeen"),
        .onlineIds = o.opt<QList<qint64>>(u"onlineIds"),
        .state = o.opt<QString>(u"state"),
        .percent = o.opt<qint64>(u"percent"),
        .label = o.opt<QString>(u"label"),
        .status = o.opt<CCLiveStatus>(u"status"),
    };
}

QJsonObject WsEvent::toJson() const
{
    return Json::Out()
        .put(u"type", type)
        .opt(u"message", message)
        .opt(u"chat", chat)
        .opt(u"user", user)
        .opt(u"chatId", chatId)
        .opt(u"userId", userId)
        .opt(u"messageId", messageId)
        .opt(u"device", device)
        .opt(u"at", at)
        .opt(u"online", online)
        .opt(u"lastSeen", lastSeen)
        .opt(u"onlineIds", onlineIds)
        .opt(u"state", state)
        .opt(u"percent", percent)
        .opt(u"label", label)
        .opt(u"status", status);
}
