// Host commands on agent sessions: folder listings, new folders and sessions,
// a queued prompt delivered at once and the agent's context cleared. Each is
// one control request (ccRequest) and one reply.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "store/ReplyReader.h"
#include "store/ServerProfile.h"

#include <QJsonObject>

// --- listings ---------------------------------------------------------------------------

QList<CCFolder> Store::parseFolders(const QJsonValue &value)
{
    QList<CCFolder> out;
    // A value that is no list of objects gives an empty result, which also ends the recursion for
    // a folder's children.
    const auto list = ReplyReader::toObjects(value);
    if (!list)
        return out;
    for (const QJsonValue &v : *list) {
        const ReplyReader o(v.toObject());
        const auto name = o.text(QStringLiteral("n"));
        const auto path = o.text(QStringLiteral("p"));
        // A folder needs both its name and its path; an incomplete one is skipped and its siblings
        // are kept.
        if (!name || !path)
            continue;
        // Unset children mean that the reply said nothing about them, which is different from an
        // empty list.
        CCFolder folder{*name, *path, std::nullopt};
        // "d" present with any value gives a list, empty when it is no list of objects.
        if (o.hasKey(QStringLiteral("d")))
            folder.children = parseFolders(o.object().value(QStringLiteral("d")));
        out.append(std::move(folder));
    }
    return out;
}

QList<CCEntry> Store::parseEntries(const QJsonValue &value, const QString &parent)
{
    QList<CCEntry> out;
    const auto list = ReplyReader::toObjects(value);
    if (!list)
        return out;
    for (const QJsonValue &v : *list) {
        const ReplyReader o(v.toObject());
        const auto name = o.text(QStringLiteral("n"));
        if (!name)
            continue;
        // The host sends bare names, so the path is joined here without doubling the slash: "/"
        // and "tmp" give "/tmp", "/home" and "tmp" give "/home/tmp".
        const QString path = parent.endsWith(QLatin1Char('/')) ? parent + *name : parent + QLatin1Char('/') + *name;
        // Only the name is required: a missing "d" reads as false and a missing "s" as 0.
        out.append(CCEntry{*name, path, o.flag(QStringLiteral("d")).value_or(false),
                           o.number(QStringLiteral("s")).value_or(0)});
    }
    return out;
}

// Addressed by server, as no conversation need exist yet; ccListDir goes through a conversation
// instead. If the reply names no path, the requested one is used.
QCoro::Task<std::optional<CCListing>> Store::ccListDirs(QString path, qint64 server)
{
    const auto reply = co_await ccRequest(QStringLiteral("ls"), path, {}, server);
    if (!reply)
        co_return std::nullopt;
    const ReplyReader r(*reply);
    co_return CCListing{r.text(QStringLiteral("path")).value_or(path), r.text(QStringLiteral("parent")),
                        parseFolders(reply->value(QStringLiteral("dirs")))};
}

QCoro::Task<std::optional<CCDirListing>> Store::ccListDir(qint64 chatId, QString path)
{
    QJsonObject extra;
    extra.insert(QStringLiteral("chatId"), chatId);
    const auto reply = co_await ccRequest(QStringLiteral("lsdir"), path, extra);
    if (!reply)
        co_return std::nullopt;
    const ReplyReader r(*reply);
    CCDirListing listing;
    // Must be set before the entries are parsed, because their paths are built on it and the host
    // may answer with another path than the one asked for.
    listing.path = r.text(QStringLiteral("path")).value_or(path);
    listing.parent = r.text(QStringLiteral("parent"));
    listing.truncated = r.flag(QStringLiteral("truncated")).value_or(false);
    // This one error text becomes a flag; a reply with it still yields a listing, not an empty
    // result.
    listing.blocked = r.errText() == QStringLiteral("blocked");
    listing.entries = parseEntries(reply->value(QStringLiteral("entries")), listing.path);
    co_return listing;
}

QCoro::Task<> Store::ccOpenPrivacySettings()
{
    co_await ccRequest(QStringLiteral("opensettings"), QString());
}

// --- session commands ---------------------------------------------------------------

QCoro::Task<> Store::ccClearContext(qint64 chatId, std::optional<QString> seed)
{
    // The local steps come first and stay whether or not the host answers.
    const CCContextStat zero;
    const auto stat = ccContextStats().constFind(chatId);
    // Written and saved only when there is something to reset: no stored figure yet, or one that
    // differs from zero.
    if (stat == ccContextStats().constEnd() || *stat != zero) {
        mutateCcContextStats([&](auto &m) { m.insert(chatId, zero); });
        saveCCContext();
    }

    // The highest message id known locally. With loaded history up to 120 and a last message of
    // 125 it is 125; the last message also covers a conversation whose history is not loaded.
    qint64 clearPoint = 0;
    if (const auto history = messages().constFind(chatId); history != messages().constEnd())
        for (const Message &m : *history)
            clearPoint = std::max(clearPoint, m.id);
    if (const ChatSummary *chat = findChat(chatId); chat && chat->lastMessage)
        clearPoint = std::max(clearPoint, chat->lastMessage->id);
    // The floor only moves forward: a stored 125 is not lowered by a clear point of 120. With no
    // messages known the point is 0 and nothing is written.
    if (ccContextFloor().value(chatId, 0) < clearPoint) {
        mutateCcContextFloor([&](auto &m) { m.insert(chatId, clearPoint); });
        saveCCContextFloor();
    }

    QJsonObject extra{{QStringLiteral("chatId"), chatId},
                      {QStringLiteral("name"), me() ? me()->username : QString()}};
    // An empty seed is treated like none, and the key is left out.
    if (seed && !seed->isEmpty())
        extra.insert(QStringLiteral("seed"), *seed);
    co_await ccRequest(QStringLiteral("clear"), QString(), extra);
}

QCoro::Task<> Store::ccSendNow(qint64 chatId, qint64 msgId)
{
    // Both ids go out as the conversation's own server knows them; ccRequest
    // unfolds "chatId" itself.
    const QJsonObject extra{{QStringLiteral("chatId"), chatId},
                            {QStringLiteral("msgId"), IDCodec::decode(msgId).real}};
    co_await ccRequest(QStringLiteral("now"), QString(), extra);
}

// --- folders and new sessions ----------------------------------------------------------------

QCoro::Task<std::optional<QString>> Store::ccCreateFolder(QString parent, QString name, qint64 server)
{
    QJsonObject extra;
    extra.insert(QStringLiteral("name"), name);
    const auto reply = co_await ccRequest(QStringLiteral("mkdir"), parent, extra, server);
    // No reply and a reply without a path both end as an empty result, so the caller gets a path
    // only if the host named one.
    if (!reply)
        co_return std::nullopt;
    co_return ReplyReader(*reply).text(QStringLiteral("path"));
}

QCoro::Task<std::optional<qint64>> Store::ccCreateSession(QString path, Config::CCPermission permission,
                                                         qint64 server)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const quint64 generation = serverGeneration.value(server);
    QJsonObject extra;
    extra.insert(QStringLiteral("perm"), permission.rawValue());
    const auto reply = co_await ccRequest(QStringLiteral("new"), path, extra, server);
    // self is tested first since the counters are its members. After a logout or a change of the
    // server's generation, even a good reply is dropped, so its id is not filed under the wrong
    // state.
    if (!self || sessionCounter != session || serverGeneration.value(server) != generation || !reply)
        co_return std::nullopt;
    const auto raw = ReplyReader(*reply).id(QStringLiteral("chatId"));
    if (!raw)
        co_return std::nullopt;
    // The host answers in its own numbering. For an extra server the number is folded into the id
    // used locally; ids of server 0 are used as they are.
    const qint64 id = server == 0 ? *raw : IDCodec::encode(*raw, server);

    // The permission is known before the conversation arrives, so its first
    // appearance already shows the chosen access level.
    mutateCcPermissions([&](auto &m) { m.insert(id, permission); });
    saveCCPermissions();

    if (server == 0) {
        co_await resync();
    } else {
        // The profile is copied and the loop finished before the await, because the server list
        // may change while the coroutine is suspended.
        std::optional<ServerProfile> profile;
        for (const auto &p : extraServers())
            if (p.serverId == server)
                profile = p;
        // If the server is no longer listed, the reconnect is skipped and the new id is still
        // returned.
        if (profile)
            co_await connectServer(*profile);
    }
    co_return id;
}
