#include "Chats.h"

#include "Hashing.h"

// --- User -------------------------------------------------------------------

User User::fromJson(const Json::Obj &o)
{
    User u;
    u.id = o.req<qint64>(u"id");
    u.username = o.req<QString>(u"username");
    u.avatarAt = o.opt<qint64>(u"avatarAt");
    u.address = o.opt<QString>(u"address");
    u.lat = o.opt<double>(u"lat");
    u.lon = o.opt<double>(u"lon");
    u.competence = o.opt<QString>(u"competence");
    u.experience = o.opt<QString>(u"experience");
    u.email = o.opt<QString>(u"email");
    u.phone = o.opt<QString>(u"phone");
    u.lastSeen = o.opt<qint64>(u"lastSeen");
    u.isGuest = o.opt<bool>(u"isGuest");
    return u;
}

QJsonObject User::toJson() const
{
    return Json::Out()
        .put(u"id", id)
        .put(u"username", username)
        .opt(u"avatarAt", avatarAt)
        .opt(u"address", address)
        .opt(u"lat", lat)
        .opt(u"lon", lon)
        .opt(u"competence", competence)
        .opt(u"experience", experience)
        .opt(u"email", email)
        .opt(u"phone", phone)
        .opt(u"lastSeen", lastSeen)
        .opt(u"isGuest", isGuest);
}

size_t qHash(const User &v, size_t seed)
{
    return Hashing::all(seed, v.id, v.username, v.avatarAt, v.address, v.lat, v.lon, v.competence,
                        v.experience, v.email, v.phone, v.lastSeen, v.isGuest);
}

// --- ReadMark ---------------------------------------------------------------

ReadMark ReadMark::fromJson(const Json::Obj &o)
{
    return {o.req<qint64>(u"userId"), o.req<qint64>(u"lastReadId"), o.opt<qint64>(u"updatedAt")};
}

QJsonObject ReadMark::toJson() const
{
    return Json::Out().put(u"userId", userId).put(u"lastReadId", lastReadId).opt(u"updatedAt", updatedAt);
}

size_t qHash(const ReadMark &v, size_t seed)
{
    return Hashing::all(seed, v.userId, v.lastReadId, v.updatedAt);
}

// --- ChatSummary ------------------------------------------------------------

bool ChatSummary::isGroup() const
{
    return kind == QLatin1String("group");
}

qint64 ChatSummary::activityAt() const
{
    return lastMessage ? lastMessage->createdAt : createdAt;
}

QString ChatSummary::displayTitle(std::optional<qint64> me) const
{
    if (title && !title->isEmpty())
        return *title;
    QStringList others;
    for (const User &m : members) {
        if (!me || m.id != *me)
            others.append(m.username);
    }
    if (!others.isEmpty())
        return others.join(QStringLiteral(", "));
    if (!members.isEmpty())
        return members.first().username + QStringLiteral(" (you)");
    return QStringLiteral("Conversation");
}

ChatSummary ChatSummary::fromJson(const Json::Obj &o)
{
    ChatSummary c;
    c.id = o.req<qint64>(u"id");
    c.kind = o.req<QString>(u"kind");
    c.title = o.opt<QString>(u"title");
    c.members = o.req<QList<User>>(u"members");
    c.lastMessage = o.opt<Message>(u"lastMessage");
    c.createdAt = o.req<qint64>(u"createdAt");
    c.tovakAgent = o.req<bool>(u"tovakAgent");
    c.avatarAt = o.opt<qint64>(u"avatarAt");
    c.reads = o.opt<QList<ReadMark>>(u"reads");
    c.unread = o.opt<qint64>(u"unread");
    c.pinnedMessage = o.opt<Message>(u"pinnedMessage");
    return c;
}

QJsonObject ChatSummary::toJson() const
{
    return Json::Out()
        .put(u"id", id)
        .put(u"kind", kind)
        .opt(u"title", title)
        .put(u"members", members)
        .opt(u"lastMessage", lastMessage)
        .put(u"createdAt", createdAt)
        .put(u"tovakAgent", tovakAgent)
        .opt(u"avatarAt", avatarAt)
        .opt(u"reads", reads)
        .opt(u"unread", unread)
        .opt(u"pinnedMessage", pinnedMessage);
}

size_t qHash(const ChatSummary &v, size_t seed)
{
    return Hashing::all(seed, v.id, v.kind, v.title, v.members, v.lastMessage, v.createdAt, v.tovakAgent,
                        v.avatarAt, v.reads, v.unread, v.pinnedMessage);
}

// --- GroupRole --------------------------------------------------------------

const std::array<GroupRole, 3> GroupRole::allCases = {GroupRole::owner, GroupRole::admin, GroupRole::user};

std::optional<GroupRole> GroupRole::fromRawValue(const QString &raw)
{
    for (GroupRole r : allCases) {
        if (raw == r.rawValue())
            return r;
    }
    return std::nullopt;
}

QString GroupRole::rawValue() const
{
    switch (value) {
    case owner:
        return QStringLiteral("Owner");
    case admin:
        return QStringLiteral("Admin");
    case user:
        break;
    }
    return QStringLiteral("User");
}

size_t qHash(GroupRole v, size_t seed)
{
    return qHash(int(v.value), seed);
}

GroupRoleEntry GroupRoleEntry::fromJson(const Json::Obj &o)
{
    return {o.req<qint64>(u"chatId"), o.req<qint64>(u"userId"), o.req<GroupRole>(u"role")};
}

QJsonObject GroupRoleEntry::toJson() const
{
    return Json::Out().put(u"chatId", chatId).put(u"userId", userId).put(u"role", role);
}

GroupRolesResponse GroupRolesResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QList<GroupRoleEntry>>(u"groupRoles")};
}

QJsonObject GroupRolesResponse::toJson() const
{
    return Json::Out().put(u"groupRoles", groupRoles);
}

// --- UserClient, typing -----------------------------------------------------

UserClient UserClient::fromJson(const Json::Obj &o)
{
    return {o.opt<QString>(u"lastDevice"), o.opt<QString>(u"lastClient"), o.opt<qint64>(u"lastSeen"),
            o.opt<bool>(u"online")};
}

QJsonObject UserClient::toJson() const
{
    return Json::Out()
        .opt(u"lastDevice", lastDevice)
        .opt(u"lastClient", lastClient)
        .opt(u"lastSeen", lastSeen)
        .opt(u"online", online);
}

TypingUser TypingUser::fromJson(const Json::Obj &o)
{
    return {o.req<qint64>(u"userId"), o.req<QString>(u"username")};
}

QJsonObject TypingUser::toJson() const
{
    return Json::Out().put(u"userId", userId).put(u"username", username);
}

TypingResponse TypingResponse::fromJson(const Json::Obj &o)
{
    return {o.req<QList<TypingUser>>(u"typing")};
}

QJsonObject TypingResponse::toJson() const
{
    return Json::Out().put(u"typing", typing);
}
