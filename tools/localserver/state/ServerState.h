// Everything the chat server knows: users, tokens, conversations, messages, device
// keys, host status and builds. Plain data with the wire writers; the modules change
// it and the hub pushes the events.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <map>
#include <vector>

namespace localserver {

struct User {
    qint64 id = 0;
    QString username;
    bool bot = false;
    bool guest = false;
    qint64 avatarAt = 0;
    QString avatarFile;             // stored media name
    QJsonObject profile;            // address, lat, lon, competence, experience, email, phone
    qint64 lastSeen = 0;
    QString lastDevice, lastClient;
    QJsonObject notifPrefs;
};

struct Message {
    qint64 id = 0;
    qint64 chatId = 0;
    qint64 senderId = 0;
    QString senderName;
    QString text;
    qint64 createdAt = 0;
    qint64 editedAt = 0;
    QJsonObject extra;              // replyTo, reactions, media, album, forwardedFrom, transcript, meta
};

struct ReadMarkState {
    qint64 lastReadId = 0;
    qint64 at = 0;
};

struct Chat {
    qint64 id = 0;
    QString kind;                   // "direct" or "group"
    QString title;                  // empty: none
    QList<qint64> members;
    QMap<qint64, QString> roles;    // groups: "Owner", "Admin", "User"
    qint64 createdAt = 0;
    bool tovakAgent = false;
    qint64 avatarAt = 0;
    QString avatarFile;
    QMap<qint64, ReadMarkState> reads;
    qint64 pinnedId = 0;
    QString invite;
    std::vector<qint64> messageIds; // ascending
    bool isGroup() const { return kind == QLatin1String("group"); }
};

struct DeviceKeyRecord {
    QByteArray pubkey;              // 65 bytes
    qint64 userId = 0;
    QString label;
};

class ServerState {
public:
    // Id counters.
    qint64 nextUser = 1, nextChat = 10001, nextMessage = 1000001;

    std::map<qint64, User> users;
    std::map<qint64, Chat> chats;
    QHash<qint64, Message> messages;
    QHash<QString, qint64> tokens;  // token → user
    QHash<QByteArray, DeviceKeyRecord> deviceKeys; // base64 pubkey → record
    qint64 agentId = 0;
    QList<qint64> botIds;
    QJsonObject claudeHost{{QStringLiteral("online"), false}};
    QMap<qint64, QJsonObject> builds;      // chat → BuildStatus
    QMap<qint64, QJsonObject> claudeStatus; // chat → CCLiveStatus
    QStringList linkedServers, discoveredServers;
    QJsonArray fleetSites;
    QMap<QString, QJsonObject> siteHealth; // health site: name → record ({} = answers 503)
    QString networkIdentity;        // the name "" signs in as (empty: none)
    bool openaiKey = false;

    // Lookups; nullptr when unknown.
    User *user(qint64 id);
    const User *user(qint64 id) const;
    User *userByName(const QString &name);
    Chat *chat(qint64 id);
    const Chat *chat(qint64 id) const;
    Message *message(qint64 id);

    qint64 addUser(const QString &name, bool bot, qint64 now);
    QString newToken(qint64 userId);
    Chat &addChat(const QString &kind, const QString &title, const QList<qint64> &members, qint64 now);
    Message &addMessage(qint64 chatId, qint64 senderId, const QString &text, const QJsonObject &extra, qint64 now);
    void removeMessage(qint64 id);
    void removeChat(qint64 id);
    Chat *directBetween(qint64 a, qint64 b);

    // The newest `limit` messages of a chat below `before` (0: none), ascending.
    QList<const Message *> page(qint64 chatId, qint64 before, int limit) const;
    qint64 unread(const Chat &c, qint64 viewer) const;
    static bool countsAsUnread(const Message &m);

    // Wire writers.
    QJsonObject userJson(const User &u) const;
    QJsonObject userJson(qint64 id) const;
    QJsonObject messageJson(const Message &m) const;
    QJsonObject chatJson(const Chat &c, qint64 viewer) const;
    static QJsonObject defaultNotifPrefs();

    // Data file section.
    QJsonObject save() const;
    void load(const QJsonObject &o); // throws std::runtime_error on a malformed section
};

} // namespace localserver
