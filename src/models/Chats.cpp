/*
 * Reads chat records from JSON, writes them back under the same keys, hashes them and works out
 * the few values derived from them. Required fields go through req and optional ones through opt,
 * and toJson mirrors that split with put and opt. A new field therefore has to be added to the
 * struct, its reader, its writer and, where the record has one, its hash.
 */
#include "Chats.h"

#include "Hashing.h"

// --- User -------------------------------------------------------------------

User User::fromJson(const Json::Obj &o)
{
    // Made in place (fields are read in this order, so the first failure is the same).
    return User{
        .id = o.req<qint64>(u"id"),
        .username = o.req<QString>(u"username"),
        .avatarAt = o.opt<qint64>(u"avatarAt"),
        .address = o.opt<QString>(u"address"),
        .lat = o.opt<double>(u"lat"),
        .lon = o.opt<double>(u"lon"),
        .competence = o.opt<QString>(u"competence"),
        .experience = o.opt<QString>(u"experience"),
        .email = o.opt<QString>(u"email"),
        .phone = o.opt<QString>(u"phone"),
        .lastSeen = o.opt<qint64>(u"lastSeen"),
        .isGuest = o.opt<bool>(u"isGuest"),
    };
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
    // Takes in the same fields as the defaulted operator==. A user's hash thus depends on details
    // such as lastSeen, and a changed record no longer finds the entry stored under its earlier
    // state.
    return Hashing::all(seed, v.id, v.username, v.avatarAt, v.address, v.lat, v.lon, v.competence,
                        v.experience, v.email, v.phone, v.lastSeen, v.isGuest);
}

// --- ReadMark ---------------------------------------------------------------

ReadMark ReadMark::fromJson(const Json::Obj &o)
{
    // Filled by position, so the order has to be that of the struct. Both ids are qint64, and
    // swapping them would still compile.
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
    // Any other kind, known or not, counts as not being a group.
    return kind == QLatin1String("group");
}

qint64 ChatSummary::activityAt() const
{
    // In a const method the arrow is Boxed's reading one, so looking at the time never copies a
    // shared message. With createdAt 1000 and a last message from 5000 the result is 5000; without
    // a message it is 1000.
    return lastMessage ? lastMessage->createdAt : createdAt;
}

QString ChatSummary::displayTitle(std::optional<qint64> me) const
{
    // A title that is present but empty counts as no title.
    if (title && !title->isEmpty())
        return *title;
    QStringList others;
    for (const User &m : members) {
        // Without `me` nobody is left out. With `me` 7 and members 7 "Ann", 9 "Bob" and 12 "Cy",
        // the title becomes "Bob, Cy".
        if (!me || m.id != *me)
            others.append(m.username);
    }
    if (!others.isEmpty())
        return others.join(QStringLiteral(", "));
    // Members exist here only if each of them has the id `me`, since any other would have been
    // added to `others`. The first one can therefore be marked as "you".
    if (!members.isEmpty())
        return members.first().username + QStringLiteral(" (you)");
    return QStringLiteral("Conversation");
}

ChatSummary ChatSummary::fromJson(const Json::Obj &o)
{
    // Designated initialisers must keep the declaration order, so a new field goes to the same
    // place here as in the struct.
    return ChatSummary{
        .id = o.req<qint64>(u"id"),
        .kind = o.req<QString>(u"kind"),
        .title = o.opt<QString>(u"title"),
        .members = o.req<QList<User>>(u"members"),
        .lastMessage = o.opt<Message>(u"lastMessage"),
        .createdAt = o.req<qint64>(u"createdAt"),
        .tovakAgent = o.req<bool>(u"tovakAgent"),
        .avatarAt = o.opt<qint64>(u"avatarAt"),
        .reads = o.opt<QList<ReadMark>>(u"reads"),
        .unread = o.opt<qint64>(u"unread"),
        .pinnedMessage = o.opt<Message>(u"pinnedMessage"),
    };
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
    // The two boxed messages hash by their content and not by their pointer. Summaries holding
    // separate but equal copies of a message therefore hash alike, as operator== demands.
    return Hashing::all(seed, v.id, v.kind, v.title, v.members, v.lastMessage, v.createdAt, v.tovakAgent,
                        v.avatarAt, v.reads, v.unread, v.pinnedMessage);
}

// --- GroupRole --------------------------------------------------------------

const std::array<GroupRole, 3> GroupRole::allCases = {GroupRole::owner, GroupRole::admin, GroupRole::user};

std::optional<GroupRole> GroupRole::fromRawValue(const QString &raw)
{
    // Compares with rawValue(), which keeps the spelling in one place. The match is
    // case-sensitive: "Admin" gives admin, "admin" gives no role.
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
        // Leaves the switch for the shared return below, which also gives a value outside the enum
        // a text.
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
    // The conversation's id comes before the user's here, and both have the same type, so only the
    // order keeps them apart.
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
    // Also filled by position: the device and client texts share a type and must not change
    // places.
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
