// The chat server's replies that wrap other records, and WsEvent, the one
// record every WebSocket frame of a server is read into.
#pragma once

#include "Chats.h"
#include "Host.h"
#include "Json.h"
#include "Message.h"
#include "NotifPrefs.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The session a sign-in opens.
struct LoginResponse {
    QString token;
    User user;
    std::optional<qint64> chatId;

    static LoginResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// A conversation's invite code; absent when it has none.
struct InviteResponse {
    std::optional<QString> code;

    static InviteResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// Base URLs of the servers registered as linked with this server.
struct LinkedServersResponse {
    QList<QString> servers;

    static LinkedServersResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// The state of a conversation's build or deploy.
struct BuildStatus {
    QString state;  // "building", "deploying", "waiting", "queued" or anything else
    std::optional<qint64> percent;
    std::optional<QString> label;

    // States are compared exactly, case and all.
    bool isBuilding() const;
    bool isDeploying() const;
    bool isWaiting() const;  // "waiting" or "queued"
    bool isActive() const;   // building or deploying
    // The lower-cased label holds a deploy-like word anywhere ("ota" in "rotate" too).
    bool labelLooksLikeDeploy() const;
    // Deploying, or building with a deploy-like label.
    bool isShipping() const;

    static BuildStatus fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const BuildStatus &) const = default;
};

// Conversation id (the server's raw id as decimal text) -> its build state.
using BuildMap = QMap<QString, BuildStatus>;

// Everything the signed-in user needs after signing in or reconnecting.
struct BootstrapResponse {
    User me;
    QList<User> users;
    QList<ChatSummary> chats;
    std::optional<qint64> agentId;
    std::optional<QList<qint64>> botIds;
    std::optional<NotifPrefs> notifPrefs;
    std::optional<QList<QString>> transcriptionEngines;
    std::optional<ClaudeHost> claudeHost;
    std::optional<BuildMap> builds;
    std::optional<QList<QString>> linkedServers;
    std::optional<QList<QString>> discoveredServers;

    static BootstrapResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

namespace Json {
// The bootstrap (megabytes for a large account) is read in one pass over its text
// (BootstrapStream.cpp); nothing when that pass leaves it to the general readers.
template <> struct Streamed<BootstrapResponse> {
    static std::optional<BootstrapResponse> read(const QByteArray &bytes);
};
} // namespace Json

// One page of a conversation's history.
struct MessagesResponse {
    QList<Message> messages;

    static MessagesResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// The live status of an agent session. Ids are raw ids of the conversation's server.
struct CCLiveStatus {
    std::optional<QString> state;  // "idle" when the agent is not working
    std::optional<qint64> msgId;
    std::optional<qint64> seen;
    std::optional<CCMeta::Tok> tok;
    std::optional<QString> model;
    std::optional<QString> acct;
    std::optional<QString> eff;
    std::optional<qint64> at;  // ms since 1970

    static CCLiveStatus fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const CCLiveStatus &) const = default;
};

struct ClaudeStatusResponse {
    std::optional<CCLiveStatus> status;

    static ClaudeStatusResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

struct BuildsResponse {
    std::optional<BuildMap> builds;

    static BuildsResponse fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};

// One event pushed by a server. Only `type` is required; which other fields an
// event needs depends on its type (see hasNeededFields).
struct WsEvent {
    QString type;
    std::optional<Message> message;
    std::optional<ChatSummary> chat;
    std::optional<User> user;
    std::optional<qint64> chatId;
    std::optional<qint64> userId;
    std::optional<qint64> messageId;
    std::optional<QString> device;
    std::optional<qint64> at;
    std::optional<bool> online;
    std::optional<qint64> lastSeen;
    std::optional<QList<qint64>> onlineIds;
    std::optional<QString> state;
    std::optional<qint64> percent;
    std::optional<QString> label;
    std::optional<CCLiveStatus> status;

    // False for a type the app does not know (compared exactly) or when a
    // field that the type needs is missing; such an event is ignored.
    bool hasNeededFields() const;

    // Reads one frame's bytes; none when they are not valid UTF-8 or do not
    // decode as an event.
    static std::optional<WsEvent> fromFrame(const QByteArray &bytes);

    static WsEvent fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
};
