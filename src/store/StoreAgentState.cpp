// Agent status services that the realtime dispatcher needs: who is an agent,
// the agent's seen and done marks, its live status, and the preference replay.
#include "store/Store.h"

#include "models/IDCodec.h"

#include <algorithm>

void Store::applyClaudeStatus(qint64 chatId, const std::optional<CCLiveStatus> &status, qint64 server)
{
    applyLiveStatus(chatId, status, server);
}

QCoro::Task<> Store::flushPendingPrefs()
{
    co_await replayPendingPrefs();
}

bool Store::isBotUser(qint64 userId) const
{
    return agentId() == userId || botIds().contains(userId) || extraBotIds().contains(userId);
}

bool Store::isAIChannel(const ChatSummary &chat) const
{
    bool any = false;
    for (const auto &m : chat.members) {
        if (me() && m.id == me()->id)
            continue;
        if (!isBotUser(m.id))
            return false;
        any = true;
    }
    return any;
}

bool Store::isSavedMessages(const ChatSummary &chat) const
{
    return me() && !chat.isGroup() && chat.members.size() == 1 && chat.members.first().id == me()->id;
}

void Store::captureCCSeen(const Message &m)
{
    const auto seen = m.ccSeenMsgId();
    if (!seen)
        return;
    const auto it = ccSeenHighWater().constFind(m.chatId);
    if (it != ccSeenHighWater().constEnd() && *seen <= *it)
        return;
    mutateCcSeenHighWater([&](auto &h) { h.insert(m.chatId, *seen); });
    saveCCSeenHighWater();
}

void Store::captureCCProcessed(const Message &m)
{
    // Ids at or below the agent's seen mark are settled by the mark itself, so they are
    // not kept: a message read again (a bootstrap, a history page) then changes nothing.
    const auto seenAt = ccSeenHighWater().constFind(m.chatId);
    const qint64 settled = seenAt != ccSeenHighWater().constEnd() ? std::max<qint64>(*seenAt, 0) : 0;
    QList<qint64> ids;
    for (const qint64 id : m.ccDoneIds())
        if (id > settled)
            ids.append(id);
    if (const auto working = m.ccWorkingMsgId(); working && *working > settled)
        ids.append(*working);
    if (ids.isEmpty())
        return;
    const auto knownAt = ccProcessedIds().constFind(m.chatId);
    if (knownAt != ccProcessedIds().constEnd()
        && std::all_of(ids.begin(), ids.end(), [&](qint64 id) { return knownAt->contains(id); }))
        return;
    mutateCcProcessedIds([&](auto &p) {
        auto &set = p[m.chatId];
        for (const qint64 id : ids)
            set.insert(id);
        // Drop what the mark has settled since; keep the set small.
        if (settled > 0)
            set.removeIf([&](qint64 id) { return id <= settled; });
    });
    saveCCProcessedIds();
}

void Store::notifyDeployReadyIfNeeded(qint64 chatId)
{
    announceDeployIfReady(chatId);
}

void Store::refreshGlobalDeploy()
{
    refreshDeploys();
}

QCoro::Task<> Store::captureServerOS()
{
    QPointer<Store> self = this;
    const auto client = api();
    if (!client)
        co_return;
    std::optional<Api::ServerIdentityResponse> reply;
    try {
        reply = co_await client->serverIdentity();
    } catch (...) {
    }
    if (!self || !reply || !reply->platform)
        co_return;
    if (serverOS().value(0) != *reply->platform)
        mutateServerOS([&](auto &os) { os.insert(0, *reply->platform); });
}
