// The chat message as every chat server sends it, with its nested records and
// the agent meta, plus the agent state read out of its text (MessageMarkers.cpp).
#pragma once

#include "Json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Preview of a replied-to message.
struct ReplySnippet {
    qint64 id = 0;
    qint64 senderId = 0;
    QString senderName;
    QString text;

    static ReplySnippet fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const ReplySnippet &) const = default;
};
size_t qHash(const ReplySnippet &v, size_t seed = 0);

// One attachment.
struct MediaInfo {
    QString kind;  // "image", "video", "audio", "file"
    QString url;   // absolute http(s) address or a path on the message's server
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> name;

    static MediaInfo fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const MediaInfo &) const = default;
};
size_t qHash(const MediaInfo &v, size_t seed = 0);

struct Reaction {
    QString emoji;
    QList<qint64> userIds;

    static Reaction fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const Reaction &) const = default;
};
size_t qHash(const Reaction &v, size_t seed = 0);

struct ForwardInfo {
    qint64 senderId = 0;
    QString senderName;

    static ForwardInfo fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const ForwardInfo &) const = default;
};
size_t qHash(const ForwardInfo &v, size_t seed = 0);

// The agent meta the agent runner attaches to its messages. Ids in it are raw
// ids of the message's own server.
struct CCMeta {
    // The agent's context-window token counts.
    struct Tok {
        qint64 ctx = 0;
        std::optional<qint64> warm;
        std::optional<qint64> fresh;
        std::optional<qint64> create;

        static Tok fromJson(const Json::Obj &o);
        QJsonObject toJson() const;
        bool operator==(const Tok &) const = default;
    };

    std::optional<bool> working;
    std::optional<bool> sys;
    std::optional<qint64> seen;
    std::optional<qint64> answers;  // JSON key "for"
    std::optional<qint64> start;
    std::optional<QList<qint64>> done;
    std::optional<Tok> tok;
    std::optional<QString> model;
    std::optional<QString> acct;
    std::optional<QString> eff;

    static CCMeta fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const CCMeta &) const = default;
};
size_t qHash(const CCMeta::Tok &v, size_t seed = 0);
size_t qHash(const CCMeta &v, size_t seed = 0);

// A deploy announcement read from a message's deploy line.
struct DeployTarget {
    QString kind;  // "app" or "web"
    QString url;
    std::optional<QString> label;

    bool isApp() const { return kind == QLatin1String("app"); }

    static DeployTarget fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const DeployTarget &) const = default;
};

struct Message {
    qint64 id = 0;  // negative for a message not yet sent
    qint64 chatId = 0;
    qint64 senderId = 0;
    QString senderName;
    QString text;
    std::optional<ReplySnippet> replyTo;
    std::optional<QList<Reaction>> reactions;
    std::optional<MediaInfo> media;
    std::optional<QList<MediaInfo>> album;
    std::optional<ForwardInfo> forwardedFrom;
    std::optional<QString> transcript;
    std::optional<CCMeta> meta;
    qint64 createdAt = 0;  // ms since 1970
    std::optional<qint64> editedAt;
    bool isPending = false;  // local: the optimistic copy of a message being sent; never in JSON

    // The creation time (createdAt is milliseconds since 1970, UTC).
    QDateTime date() const;

    static Message fromJson(const Json::Obj &o);
    QJsonObject toJson() const;
    bool operator==(const Message &) const = default;

    // --- agent state read from the text and meta (MessageMarkers.cpp) ------

    // The agent's context-window token counts.
    struct ContextTokens {
        qint64 ctx = 0;
        qint64 warm = 0;
        qint64 fresh = 0;
        qint64 create = 0;
        bool operator==(const ContextTokens &) const = default;
    };

    bool isCCControl() const;
    bool isCCWorking() const;
    bool isDecisionPrompt() const;
    bool isPriority() const;
    bool isSystemNote() const;
    QString systemNoteText() const;
    QString displayText() const;
    std::optional<DeployTarget> deployTarget() const;

    std::optional<qint64> ccWorkingMsgId() const;
    std::optional<qint64> ccSeenMsgId() const;
    std::optional<qint64> ccAnswersId() const;
    std::optional<qint64> ccWorkingStartId() const;
    std::optional<ContextTokens> ccContextTokens() const;
    std::optional<QString> ccModel() const;
    std::optional<QString> ccAccount() const;
    std::optional<QString> ccEffort() const;
    QList<qint64> ccDoneIds() const;
    bool ccChromeActive() const;
    bool ccScreenshotActive() const;

    // True when the line is an agent marker line ("CC", a key of 1 to 8
    // upper-case letters, "=", a value), optionally led by 0x02, spaces, tabs.
    static bool isMarkerLine(QStringView line);
    // The global id of a raw marker id on the server of the message `like`.
    static qint64 markerIdToGlobal(qint64 raw, qint64 like);
};
size_t qHash(const Message &v, size_t seed = 0);
// Every member is a Qt value type, a number or an optional of those, none of which
// points into itself: a history can move its messages with memcpy, so growing or
// inserting into a long one does not construct every message anew.
Q_DECLARE_TYPEINFO(Message, Q_RELOCATABLE_TYPE);
