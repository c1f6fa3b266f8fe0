// People and conversations as a chat server reports them: users, conversation
// summaries with their read marks, group roles, a user's last connection and
// the users typing in a conversation.
#pragma once

#include "Boxed.h"
#include "Json.h"
#include "Message.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// One account on one server.
struct User {
    qint64 id = 0;  // the server's id; the global id inside the store
    QString username;
    std::optional<qint64> avatarAt;  // avatar version stamp; absent without avatar
    std::optional<QString> address;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<QString> competence;
    std::optional<QString> experience;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<qint64> lastSeen;  // ms since 1970
    std::optional<bool> isGuest;

    static User fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const User &) const = default;
};
size_t qHash(const User &v, size_t seed = 0);

// How far one member of a conversation has read.
struct ReadMark {
    qint64 userId = 0;
    qint64 lastReadId = 0;
    std::optional<qint64> updatedAt;  // ms since 1970

    static ReadMark fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const ReadMark &) const = default;
};
size_t qHash(const ReadMark &v, size_t seed = 0);

// One conversation as the conversation list sees it.
struct ChatSummary {
    qint64 id = 0;
    QString kind;  // "direct" or "group"
    std::optional<QString> title;
    QList<User> members;  // in the server's order
    Boxed<Message> lastMessage;  // shared between copies of the summary
    qint64 createdAt = 0;  // ms since 1970
    bool tovakAgent = false;  // the Brightpilot agent is on in this conversation
    std::optional<qint64> avatarAt;  // the group picture's version stamp
    std::optional<QList<ReadMark>> reads;
    std::optional<qint64> unread;
    Boxed<Message> pinnedMessage;

    // "group" exactly, case-sensitive.
    bool isGroup() const;
    // The last message's time when there is one, else the conversation's own.
    qint64 activityAt() const;
    // The title, else the other members' names, else "<only member> (you)",
    // else "Conversation". `me` is the signed-in user's global id.
    QString displayTitle(std::optional<qint64> me) const;

    static ChatSummary fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const ChatSummary &) const = default;
};
size_t qHash(const ChatSummary &v, size_t seed = 0);
// Qt values, numbers, optionals and boxes of those only (see Message): moved with memcpy.
Q_DECLARE_TYPEINFO(ChatSummary, Q_RELOCATABLE_TYPE);

// A member's role in a group.
struct GroupRole {
    enum Value { owner, admin, user };
    Value value = user;

    constexpr GroupRole(Value v = user) : value(v) {}

    static const std::array<GroupRole, 3> allCases;
    // "Owner", "Admin", "User" exactly; any other text gives no role.
    static std::optional<GroupRole> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    bool operator==(const GroupRole &) const = default;
};
size_t qHash(GroupRole v, size_t seed = 0);

struct GroupRoleEntry {
    qint64 chatId = 0;
    qint64 userId = 0;
    GroupRole role;

    static GroupRoleEntry fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

struct GroupRolesResponse {
    QList<GroupRoleEntry> groupRoles;

    static GroupRolesResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// A user's last connection.
struct UserClient {
    std::optional<QString> lastDevice;
    std::optional<QString> lastClient;
    std::optional<qint64> lastSeen;  // ms since 1970
    std::optional<bool> online;

    static UserClient fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

struct TypingUser {
    qint64 userId = 0;
    QString username;

    static TypingUser fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

struct TypingResponse {
    QList<TypingUser> typing;

    static TypingResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};
