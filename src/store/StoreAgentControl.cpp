// The agent control channel: requests posted as chat messages into a carrier
// conversation, replies polled from the same conversation and matched by id;
// the per-conversation agent preferences with their queue of owed pushes; the
// preference read-back, the model catalogue and the badges.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "util/Defaults.h"
#include "util/Log.h"
#include "util/Timing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace {

// "ok" counts when it is true or the number 1.
bool replyOk(const QJsonObject &reply)
{
    // A reply with no "ok" key yields an undefined value, which is neither a bool nor a number, so
    // silence about success counts as refusal. The string "true" is refused as well.
    const QJsonValue v = reply.value(QStringLiteral("ok"));
    return (v.isBool() && v.toBool()) || (v.isDouble() && v.toDouble() == 1.0);
}

// A JSON boolean, or a number (non-zero true); anything else: none.
std::optional<bool> readFlag(const QJsonValue &v)
{
    // None lets a caller tell "not reported" from a reported false: a missing key and a JSON null
    // both end up there, while 0 gives false and 2 gives true.
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0.0;
    return std::nullopt;
}

// The request text: the control prefix and compact JSON with "/" escaped. The
// compact writer leaves no "/" outside strings, so escaping the whole text is exact.
QString requestText(const QJsonObject &request)
{
    QByteArray json = QJsonDocument(request).toJson(QJsonDocument::Compact);
    // A path such as a/b goes out as a\/b, which a JSON parser reads back as the same string, so
    // the receiver needs no extra unescaping.
    json.replace("/", "\\/");
    return Config::ccControlPrefix + QString::fromUtf8(json);
}

} // namespace

// --- carriers -------------------------------------------------------------------

bool Store::isControlCarrierChat(const ChatSummary &chat) const
{
    // A conversation qualifies when its members are bots plus, at most, the signed-in user. One
    // other person rules it out at once, and a list that is empty or holds just the user fails for
    // want of a bot. While me() is unset, any non-bot member rules it out.
    bool bot = false;
    for (const auto &m : chat.members) {
        if (isBotUser(m.id)) {
            bot = true;
            continue;
        }
        if (!(me() && m.id == me()->id))
            return false;
    }
    return bot;
}

// Returns the id in the server's own numbering, the form ccRequest hands to that server's client.
// The per-server list is searched before the general one and the first match wins. Unlike the
// route for server 0, nothing is created here, so without a match the request ends unsent.
std::optional<qint64> Store::controlCarrierRawChat(qint64 server) const
{
    for (const auto &c : chatsOnServers({server}))
        if (isControlCarrierChat(c))
            return IDCodec::decode(c.id).real;
    for (const auto &c : chats())
        if (IDCodec::serverId(c.id) == server && isControlCarrierChat(c))
            return IDCodec::decode(c.id).real;
    return std::nullopt;
}

// The cached id is tested before the lock, so the common case does not wait. Without the lock, two
// requests started together could both find no carrier and each create a conversation.
QCoro::Task<std::optional<qint64>> Store::ensureClaudeControlChat()
{
    if (claudeControlChatId())
        co_return claudeControlChatId();
    // The Store can be destroyed while this coroutine is suspended. The QPointer then reads null,
    // so it has to be tested after each co_await before a member is touched.
    QPointer<Store> self = this;
    co_await controlCarrierLock.lock();
    if (!self)
        co_return std::nullopt;
    // A failing createDirect is caught inside this call and comes back as none, so the unlock
    // below is still reached. The lock belongs to the Store, hence no unlock once the Store is
    // gone.
    const std::optional<qint64> carrier = co_await findOrMakeControlChat();
    if (self)
        controlCarrierLock.unlock();
    co_return carrier;
}

// The carrier once the lock is held: one that a request before this one found
// or made is used as it is.
QCoro::Task<std::optional<qint64>> Store::findOrMakeControlChat()
{
    if (claudeControlChatId())
        co_return claudeControlChatId();
    QPointer<Store> self = this;
    // Remembers the login this work belongs to. If the counter has moved by the time createDirect
    // returns, the new conversation is dropped rather than cached for the next session.
    const quint64 session = sessionCounter;
    const auto client = api();
    if (!client || !me())
        co_return std::nullopt;
    // A saved-messages conversation on server 0 is preferred. Failing that, a direct conversation
    // with the user's own id is created below.
    for (const auto &c : chats())
        if (IDCodec::serverId(c.id) == 0 && isSavedMessages(c)) {
            setClaudeControlChatId(c.id);
            co_return c.id;
        }
    std::optional<ChatSummary> made;
    try {
        made = co_await client->createDirect(me()->id);
    } catch (...) {
    }
    if (!self || sessionCounter != session || !made)
        co_return std::nullopt;
    // The id is read before the move, because made must not be relied on afterwards.
    const qint64 id = made->id;
    upsertChat(std::move(*made));
    setClaudeControlChatId(id);
    co_return id;
}

// Drops the cached carrier when its conversation is removed. Otherwise ensureClaudeControlChat
// would keep returning the dead id from its first test instead of searching again.
void Store::forgetControlCarrier(qint64 removedChatId)
{
    if (claudeControlChatId() == removedChatId)
        setClaudeControlChatId(std::nullopt);
}

void Store::forgetPendingPrefSync()
{
    // The queue in memory and its saved copy are cleared together; clearing one alone would leave
    // the debts in the other.
    setPendingPrefSync({});
    Defaults::standard().remove(QStringLiteral("ccPendingPrefSync"));
}

// Decides whose messages may count as replies: the user's own account or a bot. On server 0 the
// sender id is compared directly. On other servers it is in that server's numbering, so it is
// checked against the user's id there and mapped before the bot test; ids of zero or below are not
// mapped.
bool Store::mayAnswerControl(qint64 rawSender, qint64 server) const
{
    if (server == 0)
        return (me() && rawSender == me()->id) || isBotUser(rawSender);
    const auto own = serverMeId().constFind(server);
    if (own != serverMeId().constEnd() && *own == rawSender)
        return true;
    return rawSender > 0 && isBotUser(mapUserId(rawSender, server));
}

// --- the request ------------------------------------------------------------------

QCoro::Task<std::optional<QJsonObject>> Store::ccRequest(QString op, QString path, QJsonObject extra,
                                                         std::optional<qint64> server)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;

    // An explicit server wins, then the server encoded in the request's chatId, then 0. A call
    // with neither therefore goes to server 0.
    std::optional<qint64> chatId;
    const QJsonValue idValue = extra.value(QStringLiteral("chatId"));
    // toInteger returns a whole number exactly, where a trip through double would round ids above
    // 2^53. The converted double is the fallback for a number with a fraction.
    if (idValue.isDouble())
        chatId = idValue.toInteger(qint64(idValue.toDouble()));
    const qint64 target = server ? *server : (chatId ? IDCodec::decode(*chatId).server : 0);
    const quint64 generation = serverGeneration.value(target);
    // True while the Store exists, the login is the same and the target server's generation has
    // not moved. It is repeated after each await, since any of the three can change during a
    // suspension.
    auto current = [&] {
        return self && sessionCounter == session && serverGeneration.value(target) == generation;
    };

    std::optional<Api> client;
    std::optional<qint64> carrier;
    // Server 0 uses one shared carrier, found or created on demand. Any other server uses the
    // request's own conversation when it lives there, and otherwise searches for an existing
    // carrier.
    if (target == 0) {
        client = api();
        if (client) {
            carrier = co_await ensureClaudeControlChat();
            if (!current())
                co_return std::nullopt;
        }
    } else {
        client = apiFor(target);
        // The body's chatId is rewritten to the server's own number, matching the carrier the
        // message is posted to. On server 0 the id is sent as given.
        if (chatId && IDCodec::decode(*chatId).server == target) {
            carrier = IDCodec::decode(*chatId).real;
            extra.insert(QStringLiteral("chatId"), *carrier);
        } else {
            carrier = controlCarrierRawChat(target);
        }
    }
    // Giving up before anything is sent looks the same to callers as an unanswered request;
    // pushPref reports both as unreachable.
    if (!client || !carrier)
        co_return std::nullopt;

    // The reply's id is compared case-sensitively below, so the host has to echo this upper-case
    // text exactly.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QJsonObject request{{QStringLiteral("id"), id},
                        {QStringLiteral("op"), op},
                        {QStringLiteral("kind"), QStringLiteral("q")},
                        {QStringLiteral("path"), path}};
    // These entries go in last and replace equal keys, so an extra named "id", "op", "kind" or
    // "path" would overwrite the envelope. An overwritten "id" would break the match, which uses
    // the local id.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        request.insert(it.key(), it.value());
    // Bodies may carry credentials and file contents: only op and id are logged.
    qCInfo(lcVelloran) << "control request" << op << id;
    try {
        co_await client->send(*carrier, requestText(request), std::nullopt);
    } catch (...) {
        // A failed send still polls: the host may have got it.
    }
    if (!current())
        co_return std::nullopt;

    // Limits the wait. The sleep comes before each fetch, so with 5 polls at 2 seconds an
    // unanswered request takes at least 10 seconds, plus the time of the fetches.
    const int polls = Timing::instance().ccReplyPolls;
    for (int attempt = 0; attempt < polls; ++attempt) {
        co_await Timing::instance().sleep(Timing::instance().ccReplyInterval);
        if (!current())
            co_return std::nullopt;
        QList<Message> page;
        try {
            page = co_await client->messages(*carrier, std::nullopt, 50);
        } catch (...) {
            if (!current())
                co_return std::nullopt;
            // A failed fetch uses up one attempt and the wait goes on, so a short network fault
            // does not lose a reply that arrives later.
            continue;
        }
        if (!current())
            co_return std::nullopt;
        for (const Message &m : std::as_const(page)) {
            if (!m.isCCControl())
                continue;
            // Text after the prefix that is not valid JSON gives a null document, which the object
            // test below skips without ending the scan.
            const QJsonDocument doc =
                QJsonDocument::fromJson(QStringView(m.text).mid(Config::ccControlPrefix.size()).toUtf8());
            if (!doc.isObject())
                continue;
            const QJsonObject reply = doc.object();
            // The request itself sits in the same conversation with the same id. Its kind "q"
            // against the reply's "r" is what keeps it from being taken as its own answer.
            const QJsonValue kind = reply.value(QStringLiteral("kind"));
            const QJsonValue replyId = reply.value(QStringLiteral("id"));
            if (!kind.isString() || kind.toString() != QLatin1String("r") || !replyId.isString()
                || replyId.toString() != id)
                continue;
            // A matching id is not enough; the sender must also be allowed to answer. A refused
            // message is skipped rather than ending the search, so a proper reply further on still
            // matches.
            if (!mayAnswerControl(m.senderId, target))
                continue;
            qCInfo(lcVelloran) << "control reply" << op << id;
            co_return reply;
        }
    }
    qCInfo(lcVelloran) << "control request unanswered" << op << id;
    co_return std::nullopt;
}

// --- preferences --------------------------------------------------------------------

Config::CCPermission Store::ccPermission(qint64 chatId) const
{
    // A conversation without a stored choice falls back to asking.
    return ccPermissions().value(chatId, Config::CCPermission::ask);
}

Config::CCEffort Store::ccEffort(qint64 chatId) const
{
    return ccEfforts().value(chatId, Config::CCEffort::defaultValue());
}

QString Store::ccModelChoice(qint64 chatId) const
{
    // The qualifier is needed because the one-argument method of the same name in Store hides the
    // map accessor. An empty result means no model was chosen, matching the empty id of the
    // "Default (inherit)" entry.
    return StoreState::ccModelChoice().value(chatId);
}

bool Store::ccChromeEnabled(qint64 chatId) const
{
    // Absent means enabled. ccSyncPrefs therefore has to store a reported false even when nothing
    // was stored before.
    return ccChrome().value(chatId, true);
}

// Searches from the end of the history for a positive id, passing over others: for ids 41, 42, -3
// the result is 42. No history, or none with a positive id, gives 0.
qint64 Store::lastRealMsgId(qint64 chatId) const
{
    const auto history = messages().constFind(chatId);
    if (history == messages().constEnd())
        return 0;
    for (auto it = history->crbegin(); it != history->crend(); ++it)
        if (it->id > 0)
            return it->id;
    return 0;
}

// The queue holds conversation ids, not single preferences, so several failed changes to one
// conversation make one entry. It is saved on each call so that the debt outlasts the running
// program.
void Store::markPrefSync(qint64 chatId, bool synced)
{
    mutatePendingPrefSync([&](auto &set) {
        if (synced)
            set.remove(chatId);
        else
            set.insert(chatId);
    });
    savePendingPrefSync();
}

// Turns a request into three outcomes. No reply, or a Store or login that went away, is
// unreachable and may be retried. A reply that is not ok marks the conversation unsupported, after
// which replayPendingPrefs drops it and ccSyncPrefs returns at once.
QCoro::Task<Store::PrefPushResult> Store::pushPref(QString op, qint64 chatId, QJsonObject extra)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    extra.insert(QStringLiteral("chatId"), chatId);
    const auto reply = co_await ccRequest(op, QString(), extra);
    if (!self || sessionCounter != session || !reply)
        co_return PrefPushResult::unreachable;
    if (replyOk(*reply))
        co_return PrefPushResult::ok;
    if (!ccPrefsUnsupported().contains(chatId))
        mutateCcPrefsUnsupported([&](auto &set) { set.insert(chatId); });
    co_return PrefPushResult::unsupported;
}

// This and the three setters below just send. Local values and the owed queue are left to the
// caller, which lets replayPendingPrefs reuse them with stored values.
QCoro::Task<Store::PrefPushResult> Store::ccSetPermission(qint64 chatId, Config::CCPermission permission)
{
    return pushPref(QStringLiteral("setperm"), chatId, {{QStringLiteral("perm"), permission.rawValue()}});
}

QCoro::Task<Store::PrefPushResult> Store::ccSetEffort(qint64 chatId, Config::CCEffort effort)
{
    return pushPref(QStringLiteral("seteffort"), chatId, {{QStringLiteral("effort"), effort.rawValue()}});
}

QCoro::Task<Store::PrefPushResult> Store::ccSetModel(qint64 chatId, QString model)
{
    return pushPref(QStringLiteral("setmodel"), chatId, {{QStringLiteral("model"), model}});
}

QCoro::Task<Store::PrefPushResult> Store::ccSetChrome(qint64 chatId, bool enabled)
{
    return pushPref(QStringLiteral("setchrome"), chatId, {{QStringLiteral("chrome"), enabled}});
}

// The tail shared by the four user changes: the push's outcome decides whether
// the conversation still owes its preferences. A push cut off by logout or
// server removal marks nothing.
#define VELLORAN_FINISH_PREF_PUSH(push)                                                               \
    QPointer<Store> self = this;                                                                      \
    const quint64 session = sessionCounter;                                                           \
    const PrefPushResult result = co_await (push);                                                    \
    if (!self || sessionCounter != session)                                                           \
        co_return false;                                                                              \
    markPrefSync(chatId, result != PrefPushResult::unreachable);                                      \
    co_return result == PrefPushResult::ok;

QCoro::Task<bool> Store::updateCCPermission(qint64 chatId, Config::CCPermission permission)
{
    // The choice is stored and saved before the push, so it holds locally even if the host cannot
    // be reached, and a later replay has the value to send. The result is true just when the host
    // accepted it; unsupported gives false yet leaves nothing owed.
    mutateCcPermissions([&](auto &m) { m.insert(chatId, permission); });
    saveCCPermissions();
    VELLORAN_FINISH_PREF_PUSH(ccSetPermission(chatId, permission))
}

QCoro::Task<bool> Store::updateCCEffort(qint64 chatId, Config::CCEffort effort)
{
    mutateCcEfforts([&](auto &m) { m.insert(chatId, effort); });
    saveCCEfforts();
    // Makes the badge show the new effort at once, ahead of what the host last reported. The last
    // real message id records where the conversation stood when the choice was made.
    mutateCcOptimisticEffort([&](auto &m) { m.insert(chatId, CCOptimisticEffort{effort, lastRealMsgId(chatId)}); });
    VELLORAN_FINISH_PREF_PUSH(ccSetEffort(chatId, effort))
}

QCoro::Task<bool> Store::updateCCModel(qint64 chatId, QString model)
{
    mutateCcModelChoice([&](auto &m) { m.insert(chatId, model); });
    saveCCModelChoice();
    // An empty model is recorded too, but ccBadgeModelId passes over it, since an empty id names
    // no model to show.
    mutateCcOptimisticModel([&](auto &m) { m.insert(chatId, CCOptimisticModel{model, lastRealMsgId(chatId)}); });
    VELLORAN_FINISH_PREF_PUSH(ccSetModel(chatId, model))
}

QCoro::Task<bool> Store::updateCCChrome(qint64 chatId, bool enabled)
{
    mutateCcChrome([&](auto &m) { m.insert(chatId, enabled); });
    saveCCChrome();
    VELLORAN_FINISH_PREF_PUSH(ccSetChrome(chatId, enabled))
}

#undef VELLORAN_FINISH_PREF_PUSH

QCoro::Task<> Store::replayPendingPrefs()
{
    if (pendingPrefSync().isEmpty())
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    // Iterates over a copy, because a user change during one of the awaits can alter the live
    // queue through markPrefSync.
    const QSet<qint64> owed = pendingPrefSync();
    for (const qint64 chatId : owed) {
        // A host that has refused preferences is not asked again; its entry is dropped without a
        // push.
        if (ccPrefsUnsupported().contains(chatId)) {
            mutatePendingPrefSync([&](auto &set) { set.remove(chatId); });
            continue;
        }
        // The queue does not say which preference failed, so all four are sent. If permission
        // succeeds, effort is unreachable and the rest succeed, reached ends false and the
        // conversation stays owed. Unsupported counts as reached, because the host did answer.
        bool reached = true;
        const PrefPushResult perm = co_await ccSetPermission(chatId, ccPermission(chatId));
        if (!self || sessionCounter != session)
            co_return;
        reached = reached && perm != PrefPushResult::unreachable;
        // Each value is read just before its own push, so a change made during an earlier await is
        // sent in its newer form.
        const PrefPushResult effort = co_await ccSetEffort(chatId, ccEffort(chatId));
        if (!self || sessionCounter != session)
            co_return;
        reached = reached && effort != PrefPushResult::unreachable;
        const PrefPushResult model = co_await ccSetModel(chatId, ccModelChoice(chatId));
        if (!self || sessionCounter != session)
            co_return;
        reached = reached && model != PrefPushResult::unreachable;
        const PrefPushResult chrome = co_await ccSetChrome(chatId, ccChromeEnabled(chatId));
        if (!self || sessionCounter != session)
            co_return;
        reached = reached && chrome != PrefPushResult::unreachable;
        if (reached)
            mutatePendingPrefSync([&](auto &set) { set.remove(chatId); });
    }
    savePendingPrefSync();
}

// --- read-back, catalogue, badges ----------------------------------------------------

Config::CCEffort Store::ccBadgeEffort(qint64 chatId) const
{
    // Precedence is the user's fresh choice, then the host's report, then the stored preference,
    // which itself has a default. The badge thus has a value to show in every case.
    if (const auto it = ccOptimisticEffort().constFind(chatId); it != ccOptimisticEffort().constEnd())
        return it->value;
    if (const auto it = ccReportedEfforts().constFind(chatId); it != ccReportedEfforts().constEnd())
        return *it;
    return ccEffort(chatId);
}

// None means the host has reported no model for this conversation, which lets ccBadgeModelId move
// on to the stored choice.
std::optional<QString> Store::ccModel(qint64 chatId) const
{
    const auto it = ccModels().constFind(chatId);
    if (it == ccModels().constEnd())
        return std::nullopt;
    return *it;
}

QString Store::ccBadgeModelId(qint64 chatId) const
{
    // With an optimistic value of "", no report and no stored choice, all three tests fall through
    // and the default model's id is shown.
    if (const auto it = ccOptimisticModel().constFind(chatId);
        it != ccOptimisticModel().constEnd() && !it->value.isEmpty())
        return it->value;
    if (const auto reported = ccModel(chatId))
        return *reported;
    if (const QString chosen = ccModelChoice(chatId); !chosen.isEmpty())
        return chosen;
    return defaultModelId();
}

QString Store::defaultModelId() const
{
    // The word order decides, not the list order: with a haiku model listed before an opus one,
    // the opus id is returned. Within one word the first listed match wins. The match is
    // case-sensitive, and the fixed id below covers a list with no match, such as an empty one.
    for (const char *word : {"fable", "opus", "sonnet", "haiku"})
        for (const auto &m : availableModels())
            if (m.id.contains(QLatin1String(word)))
                return m.id;
    return QStringLiteral("claude-fable-5");
}

QString Store::defaultModelName() const
{
    const QString id = defaultModelId();
    for (const auto &m : availableModels())
        if (m.id == id)
            return m.name;
    return id;
}

QList<Config::CCModelInfo> Store::modelPickerOptions(const QString &selected) const
{
    QList<Config::CCModelInfo> out = availableModels();
    // A selected model missing from the catalogue is appended with its id as its name, so the
    // picker can still show the current choice. An empty selection adds nothing.
    if (!selected.isEmpty()
        && std::none_of(out.cbegin(), out.cend(), [&](const Config::CCModelInfo &m) { return m.id == selected; }))
        out.append(Config::CCModelInfo{selected, selected});
    return out;
}

std::optional<QString> Store::ccWorkdir(qint64 chatId) const
{
    const QString dir = ccWorkdirs().value(chatId);
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

QCoro::Task<> Store::loadAvailableModels(qint64 chatId)
{
    QPointer<Store> self = this;
    QJsonObject extra;
    extra.insert(QStringLiteral("chatId"), chatId);
    const auto reply = co_await ccRequest(QStringLiteral("models"), QString(), extra);
    if (!self || !reply || !replyOk(*reply))
        co_return;
    const QJsonValue models = reply->value(QStringLiteral("models"));
    if (!models.isArray())
        co_return;
    const QJsonArray list = models.toArray();
    // One entry that is not an object rejects the whole answer and keeps the old catalogue,
    // whereas an object with a missing or empty id is merely skipped below.
    if (std::any_of(list.begin(), list.end(), [](const QJsonValue &v) { return !v.isObject(); }))
        co_return;
    // The first entry has an empty id and stands for no explicit choice. A host list of {"id":"a"}
    // and {"id":""} gives this entry plus "a", named "a" for lack of a name.
    QList<Config::CCModelInfo> next{Config::CCModelInfo{QString(), QStringLiteral("Default (inherit)")}};
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QStringLiteral("id"));
        if (!id.isString() || id.toString().isEmpty())
            continue;
        const QJsonValue name = o.value(QStringLiteral("name"));
        next.append(Config::CCModelInfo{id.toString(), name.isString() ? name.toString() : id.toString()});
    }
    // More than one entry means the host supplied at least one usable model. Otherwise the
    // previous catalogue stays.
    if (next.size() > 1)
        setAvailableModels(std::move(next));
}

QCoro::Task<> Store::ccSyncPrefs(qint64 chatId)
{
    if (ccPrefsUnsupported().contains(chatId))
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    // Owed local choices go out before the host is asked, so its answer can include them. If this
    // conversation still owes a push, the host's values are behind the local ones and must not
    // replace them.
    co_await flushPendingPrefs();
    if (!self || sessionCounter != session || pendingPrefSync().contains(chatId))
        co_return;
    QJsonObject extra;
    extra.insert(QStringLiteral("chatId"), chatId);
    // A choice the user makes while the host's answer (and the model list after it) is on
    // its way is newer than that answer: it stays, and the answer's value for it is dropped.
    const auto held = [chatId](const auto &map) {
        // None for a missing entry differs from a stored default, so a first choice made during
        // the wait also shows up as a change.
        return map.contains(chatId) ? std::optional(map.value(chatId)) : std::nullopt;
    };
    const auto effortAsked = held(ccEfforts());
    const auto modelAsked = held(StoreState::ccModelChoice());
    const auto permAsked = held(ccPermissions());
    const auto chromeAsked = held(ccChrome());
    const auto reply = co_await ccRequest(QStringLiteral("getprefs"), QString(), extra);
    if (!self || sessionCounter != session || !reply)
        co_return;
    if (!replyOk(*reply)) {
        if (!ccPrefsUnsupported().contains(chatId))
            mutateCcPrefsUnsupported([&](auto &set) { set.insert(chatId); });
        co_return;
    }
    const QJsonObject r = *reply;
    // This second await opens another window for user changes, so the owed test below and the
    // comparisons with the earlier snapshots come after it.
    co_await loadAvailableModels(chatId);
    if (!self || sessionCounter != session || pendingPrefSync().contains(chatId))
        co_return;

    // If the stored effort was low when asked and the user picks high during the wait, held() no
    // longer equals effortAsked and the host's value is ignored. Model, permission and chrome
    // follow the same rule.
    if (const QJsonValue v = r.value(QStringLiteral("effort")); v.isString() && held(ccEfforts()) == effortAsked) {
        const auto effort = Config::CCEffort::fromRawValue(v.toString());
        if (!ccEfforts().contains(chatId) || ccEfforts().value(chatId) != effort) {
            mutateCcEfforts([&](auto &m) { m.insert(chatId, effort); });
            saveCCEfforts();
        }
    }
    if (const QJsonValue v = r.value(QStringLiteral("model")); v.isString() && held(StoreState::ccModelChoice()) == modelAsked) {
        const QString model = v.toString();
        if (!StoreState::ccModelChoice().contains(chatId) || StoreState::ccModelChoice().value(chatId) != model) {
            mutateCcModelChoice([&](auto &m) { m.insert(chatId, model); });
            saveCCModelChoice();
        }
    }
    if (const QJsonValue v = r.value(QStringLiteral("perm")); v.isString() && held(ccPermissions()) == permAsked) {
        const auto perm = Config::CCPermission::fromRawValue(v.toString());
        if (!ccPermissions().contains(chatId) || ccPermissions().value(chatId) != perm) {
            mutateCcPermissions([&](auto &m) { m.insert(chatId, perm); });
            saveCCPermissions();
        }
    }
    if (const auto chrome = readFlag(r.value(QStringLiteral("chrome"))); chrome && held(ccChrome()) == chromeAsked) {
        // The contains test matters: value() on a missing key gives false, so a reported false
        // would look already stored, and ccChromeEnabled would go on returning its default of
        // true.
        if (!ccChrome().contains(chatId) || ccChrome().value(chatId) != *chrome) {
            mutateCcChrome([&](auto &m) { m.insert(chatId, *chrome); });
            saveCCChrome();
        }
    }
    // An empty or absent directory leaves the last known one in place.
    if (const QJsonValue v = r.value(QStringLiteral("workdir")); v.isString() && !v.toString().isEmpty()) {
        if (ccWorkdirs().value(chatId) != v.toString()) {
            mutateCcWorkdirs([&](auto &m) { m.insert(chatId, v.toString()); });
            saveCCWorkdirs();
        }
    }
    // This mark is set here but not cleared: a reported false or a missing key leaves an earlier
    // true alone. The screenshot mark below works the same way.
    if (readFlag(r.value(QStringLiteral("chromeUsed"))).value_or(false) && !ccChromeUsedChats().value(chatId)) {
        mutateCcChromeUsedChats([&](auto &m) { m.insert(chatId, true); });
        saveCCChromeUsed();
    }
    if (readFlag(r.value(QStringLiteral("screenshotUsed"))).value_or(false)
        && !ccScreenshotUsedChats().value(chatId)) {
        mutateCcScreenshotUsedChats([&](auto &m) { m.insert(chatId, true); });
        saveCCScreenshotUsed();
    }
}
