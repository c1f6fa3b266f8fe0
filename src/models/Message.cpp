/*
 * Turns chat messages and their nested records into JSON and back, and hashes all of them but
 * DeployTarget. Each fromJson builds its struct field by field from a Json::Obj and each toJson
 * writes the same keys, so a key renamed in one must be renamed in the other. Plain members go
 * through req and put, std::optional members through opt on both sides; in the structs an absent
 * value is not equal to a zero or an empty string. A new member has to be added to the struct,
 * both conversions and the hash.
 */
#include "Message.h"

#include "Hashing.h"

// --- ReplySnippet --------------------------------------------------------------

ReplySnippet ReplySnippet::fromJson(const Json::Obj &o)
{
    // The designated initialisers must follow the declaration order in Message.h. A member left
    // out here still compiles and silently keeps its default, such as 0 for an id.
    return ReplySnippet{
        .id = o.req<qint64>(u"id"),
        .senderId = o.req<qint64>(u"senderId"),
        .senderName = o.req<QString>(u"senderName"),
        .text = o.req<QString>(u"text"),
    };
}

QJsonObject ReplySnippet::toJson() const
{
    return Json::Out().put(u"id", id).put(u"senderId", senderId).put(u"senderName", senderName).put(u"text", text);
}

size_t qHash(const ReplySnippet &v, size_t seed)
{
    // Takes in every member that the defaulted operator== compares, and nothing else, so equal
    // values get equal hashes.
    return Hashing::all(seed, v.id, v.senderId, v.senderName, v.text);
}

// --- MediaInfo -----------------------------------------------------------------

MediaInfo MediaInfo::fromJson(const Json::Obj &o)
{
    return MediaInfo{
        .kind = o.req<QString>(u"kind"),
        .url = o.req<QString>(u"url"),
        .width = o.opt<qint64>(u"width"),
        .height = o.opt<qint64>(u"height"),
        .name = o.opt<QString>(u"name"),
    };
}

QJsonObject MediaInfo::toJson() const
{
    return Json::Out()
        .put(u"kind", kind)
        .put(u"url", url)
        .opt(u"width", width)
        .opt(u"height", height)
        .opt(u"name", name);
}

size_t qHash(const MediaInfo &v, size_t seed)
{
    return Hashing::all(seed, v.kind, v.url, v.width, v.height, v.name);
}

// --- Reaction ------------------------------------------------------------------

Reaction Reaction::fromJson(const Json::Obj &o)
{
    return Reaction{.emoji = o.req<QString>(u"emoji"), .userIds = o.req<QList<qint64>>(u"userIds")};
}

QJsonObject Reaction::toJson() const
{
    // The order of userIds counts: the lists 1, 2 and 2, 1 make two unequal reactions.
    return Json::Out().put(u"emoji", emoji).put(u"userIds", userIds);
}

size_t qHash(const Reaction &v, size_t seed)
{
    return Hashing::all(seed, v.emoji, v.userIds);
}

// --- ForwardInfo ---------------------------------------------------------------

ForwardInfo ForwardInfo::fromJson(const Json::Obj &o)
{
    return ForwardInfo{.senderId = o.req<qint64>(u"senderId"), .senderName = o.req<QString>(u"senderName")};
}

QJsonObject ForwardInfo::toJson() const
{
    return Json::Out().put(u"senderId", senderId).put(u"senderName", senderName);
}

size_t qHash(const ForwardInfo &v, size_t seed)
{
    return Hashing::all(seed, v.senderId, v.senderName);
}

// --- CCMeta --------------------------------------------------------------------

CCMeta::Tok CCMeta::Tok::fromJson(const Json::Obj &o)
{
    // Absent counts stay absent here; Message::ccContextTokens turns them into 0, and passes over
    // the whole record for the text's marker line when ctx is 0 or less.
    return Tok{
        .ctx = o.req<qint64>(u"ctx"),
        .warm = o.opt<qint64>(u"warm"),
        .fresh = o.opt<qint64>(u"fresh"),
        .create = o.opt<qint64>(u"create"),
    };
}

QJsonObject CCMeta::Tok::toJson() const
{
    return Json::Out().put(u"ctx", ctx).opt(u"warm", warm).opt(u"fresh", fresh).opt(u"create", create);
}

size_t qHash(const CCMeta::Tok &v, size_t seed)
{
    return Hashing::all(seed, v.ctx, v.warm, v.fresh, v.create);
}

CCMeta CCMeta::fromJson(const Json::Obj &o)
{
    // Ids are stored raw, because the Message getters encode them for the message's server;
    // encoding them here too would do it twice. An empty done list or an empty model, acct or eff
    // makes its getter fall back to the text.
    return CCMeta{
        .working = o.opt<bool>(u"working"),
        .sys = o.opt<bool>(u"sys"),
        .seen = o.opt<qint64>(u"seen"),
        .answers = o.opt<qint64>(u"for"),
        .start = o.opt<qint64>(u"start"),
        .done = o.opt<QList<qint64>>(u"done"),
        .tok = o.opt<Tok>(u"tok"),
        .model = o.opt<QString>(u"model"),
        .acct = o.opt<QString>(u"acct"),
        .eff = o.opt<QString>(u"eff"),
    };
}

QJsonObject CCMeta::toJson() const
{
    // The key "for" is a C++ keyword, hence the member name answers. Its meaning hangs on working:
    // with working true and "for" 12, ccWorkingMsgId reports message 12, otherwise ccAnswersId
    // does.
    return Json::Out()
        .opt(u"working", working)
        .opt(u"sys", sys)
        .opt(u"seen", seen)
        .opt(u"for", answers)
        .opt(u"start", start)
        .opt(u"done", done)
        .opt(u"tok", tok)
        .opt(u"model", model)
        .opt(u"acct", acct)
        .opt(u"eff", eff);
}

size_t qHash(const CCMeta &v, size_t seed)
{
    return Hashing::all(seed, v.working, v.sys, v.seen, v.answers, v.start, v.done, v.tok, v.model, v.acct, v.eff);
}

// --- DeployTarget --------------------------------------------------------------

DeployTarget DeployTarget::fromJson(const Json::Obj &o)
{
    // Takes kind and url as they come. The scheme and host checks are in Message::deployTarget,
    // which parses the deploy line itself without calling this.
    return DeployTarget{
        .kind = o.req<QString>(u"kind"),
        .url = o.req<QString>(u"url"),
        .label = o.opt<QString>(u"label"),
    };
}

QJsonObject DeployTarget::toJson() const
{
    return Json::Out().put(u"kind", kind).put(u"url", url).opt(u"label", label);
}

// --- Message -------------------------------------------------------------------

QDateTime Message::date() const
{
    // Qt::UTC keeps the result out of the local time zone: 86400000 gives 2 January 1970, 00:00
    // UTC on every machine.
    return QDateTime::fromMSecsSinceEpoch(createdAt, Qt::UTC);
}

Message Message::fromJson(const Json::Obj &o)
{
    // "isPending" is local: whatever the JSON holds under it is ignored.
    return Message{
        .id = o.req<qint64>(u"id"),
        .chatId = o.req<qint64>(u"chatId"),
        .senderId = o.req<qint64>(u"senderId"),
        .senderName = o.req<QString>(u"senderName"),
        .text = o.req<QString>(u"text"),
        .replyTo = o.opt<ReplySnippet>(u"replyTo"),
        .reactions = o.opt<QList<Reaction>>(u"reactions"),
        .media = o.opt<MediaInfo>(u"media"),
        .album = o.opt<QList<MediaInfo>>(u"album"),
        .forwardedFrom = o.opt<ForwardInfo>(u"forwardedFrom"),
        .transcript = o.opt<QString>(u"transcript"),
        .meta = o.opt<CCMeta>(u"meta"),
        .createdAt = o.req<qint64>(u"createdAt"),
        .editedAt = o.opt<qint64>(u"editedAt"),
        .isPending = false,
    };
}

// Leaves out isPending, so a pending message written and read back has it false and no longer
// equals the original.
QJsonObject Message::toJson() const
{
    return Json::Out()
        .put(u"id", id)
        .put(u"chatId", chatId)
        .put(u"senderId", senderId)
        .put(u"senderName", senderName)
        .put(u"text", text)
        .opt(u"replyTo", replyTo)
        .opt(u"reactions", reactions)
        .opt(u"media", media)
        .opt(u"album", album)
        .opt(u"forwardedFrom", forwardedFrom)
        .opt(u"transcript", transcript)
        .opt(u"meta", meta)
        .put(u"createdAt", createdAt)
        .opt(u"editedAt", editedAt);
}

size_t qHash(const Message &v, size_t seed)
{
    // isPending is hashed because operator== compares it: a pending copy and a sent message differ
    // even when all else matches.
    return Hashing::all(seed, v.id, v.chatId, v.senderId, v.senderName, v.text, v.replyTo, v.reactions, v.media,
                        v.album, v.forwardedFrom, v.transcript, v.meta, v.createdAt, v.editedAt, v.isPending);
}
