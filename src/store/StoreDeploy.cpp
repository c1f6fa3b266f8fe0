// Deploy tracking: the newest deploy of each conversation and of all of them,
// how far the user has seen them, and one "ready" notification per deploy once
// the agent has finished.
#include "store/Store.h"

#include "platform/Notifier.h"

#include <algorithm>

namespace {

// The last deploy message of a loaded history (ascending by id), from its end. Only a
// bot or the agent user deploys: a person's message with the same line is ordinary
// text, so a group member cannot make the preview open an address of their choice.
const Message *lastDeployMessage(const Store &store, const QList<Message> &history,
                                 std::optional<DeployTarget> &target)
{
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (it->isCCControl() || !store.isBotUser(it->senderId))
            continue;
        if (auto t = it->deployTarget()) {
            target = std::move(t);
            return &*it;
        }
    }
    return nullptr;
}

} // namespace

const std::optional<Store::HistoryDeploy> *Store::historyDeploy(qint64 chatId) const
{
    auto found = m_historyDeploy.constFind(chatId);
    if (found != m_historyDeploy.constEnd())
        return &*found;
    const auto history = messages().constFind(chatId);
    if (history == messages().constEnd())
        return nullptr;
    std::optional<DeployTarget> target;
    const Message *m = lastDeployMessage(*this, *history, target);
    found = m_historyDeploy.insert(chatId, m ? std::optional(HistoryDeploy{m->id, *target, m->senderId}) : std::nullopt);
    return &*found;
}

void Store::followHistoryEdit(const HistoryEdit &edit)
{
    const auto memo = m_historyDeploy.find(edit.chatId);
    if (memo == m_historyDeploy.end())
        return;  // made when next asked for
    const auto history = messages().constFind(edit.chatId);
    if (history == messages().constEnd()) {
        m_historyDeploy.erase(memo);
        return;
    }
    // New or changed rows are read; a newer deploy among them takes the memo's place.
    // The history is ascending by id: a later row is a newer message.
    const bool inserted = edit.kind == HistoryEdit::Inserted;
    const bool changed = edit.kind == HistoryEdit::Changed;
    if (!inserted && !changed) {
        m_historyDeploy.erase(memo);
        return;
    }
    const QList<Message> &list = *history;
    const qsizetype first = std::clamp<qsizetype>(edit.pos, 0, list.size());
    const qsizetype end = std::clamp<qsizetype>(edit.pos + edit.count, first, list.size());
    if (changed && *memo) {
        // The memo's own message changed: read the history again when next asked.
        for (qsizetype i = first; i < end; ++i)
            if (list[i].id == (*memo)->msgId) {
                m_historyDeploy.erase(memo);
                return;
            }
    }
    for (qsizetype i = end; i-- > first;) {
        const Message &m = list[i];
        if (m.isCCControl() || !isBotUser(m.senderId) || (*memo && m.id <= (*memo)->msgId))
            continue;
        if (auto t = m.deployTarget()) {
            *memo = HistoryDeploy{m.id, std::move(*t), m.senderId};
            return;
        }
    }
}

void Store::refreshDeploys()
{
    qint64 candidateId = lastGlobalDeployId();
    std::optional<DeployTarget> candidate = lastGlobalDeploy();
    QHash<qint64, CCDeployRecord> byChat = deployByChat();
    bool changed = false;
    const auto note = [&](qint64 chatId, qint64 msgId, const DeployTarget &target) {
        const auto it = byChat.constFind(chatId);
        if (it == byChat.constEnd() || it->msgId < msgId) {
            byChat.insert(chatId, CCDeployRecord{msgId, target});
            changed = true;
        }
        if (candidateId < msgId) {
            candidateId = msgId;
            candidate = target;
        }
    };
    // Reading every message's text on each incoming message would cost far more than
    // the rest of its handling: each history's result is kept until it changes, a last
    // message is read again only when its text is another, and only the conversations
    // whose history or summary changed since the last scan are visited.
    const auto visitHistory = [&](qint64 chatId) {
        if (const auto *memo = historyDeploy(chatId); memo && *memo)
            note(chatId, (*memo)->msgId, (*memo)->target);
    };
    const auto visitSummary = [&](const ChatSummary &c) {
        if (!c.lastMessage)
            return;
        const Message &last = *c.lastMessage;
        LastMessageDeploy &seen = m_lastMessageDeploy[c.id];
        // Holding the text keeps its buffer from changing: the same buffer is the same text.
        if (seen.msgId != last.id || seen.text.constData() != last.text.constData() || seen.text.size() != last.text.size())
            seen = {last.id, last.text, last.deployTarget()};
        if (seen.target && !isBotUser(last.senderId))
            return;
        if (seen.target)
            note(c.id, last.id, *seen.target);
    };
    const QSet<qint64> dirty = std::exchange(m_deployDirty, {});
    if (std::exchange(m_deployScanAll, false)) {
        for (auto it = messages().constBegin(); it != messages().constEnd(); ++it)
            visitHistory(it.key());
        if (m_lastMessageDeploy.size() > 2 * chats().size() + 64)
            m_lastMessageDeploy.clear();  // conversations gone since
        for (const auto &c : chats())
            visitSummary(c);
    } else {
        for (const qint64 chatId : dirty) {
            visitHistory(chatId);
            if (const ChatSummary *c = findChat(chatId))
                visitSummary(*c);
        }
    }
    m_deployWriting = true;
    if (candidateId != lastGlobalDeployId()) {
        setLastGlobalDeployId(candidateId);
        setLastGlobalDeploy(candidate);
        saveGlobalDeploy();
    }
    if (changed) {
        setDeployByChat(std::move(byChat));
        saveDeployByChat();
    }
    m_deployWriting = false;
}

std::optional<Store::LatestDeploy> Store::latestDeploy(qint64 chatId) const
{
    qint64 best = 0;
    std::optional<DeployTarget> target;
    if (const auto *memo = historyDeploy(chatId); memo && *memo) {
        best = (*memo)->msgId;
        target = (*memo)->target;
    }
    if (const ChatSummary *c = findChat(chatId))
        if (c->lastMessage && c->lastMessage->id > best && isBotUser(c->lastMessage->senderId))
            if (auto t = c->lastMessage->deployTarget()) {
                best = c->lastMessage->id;
                target = std::move(t);
            }
    if (const auto it = deployByChat().constFind(chatId); it != deployByChat().constEnd() && it->msgId > best) {
        best = it->msgId;
        target = it->target;
    }
    if (!target)
        return std::nullopt;
    return LatestDeploy{best, *target};
}

std::optional<DeployTarget> Store::activeDeploy(qint64 chatId) const
{
    const auto latest = latestDeploy(chatId);
    if (!latest || latest->msgId <= seenDeploy().value(chatId, 0))
        return std::nullopt;
    return latest->target;
}

void Store::markDeploySeen(qint64 chatId)
{
    const auto latest = latestDeploy(chatId);
    if (!latest || latest->msgId <= seenDeploy().value(chatId, 0))
        return;
    mutateSeenDeploy([&](auto &s) { s.insert(chatId, latest->msgId); });
    saveSeenDeploy();
}

void Store::announceDeployIfReady(qint64 chatId)
{
    if (notificationStyle().value == NotificationStyle::off)
        return;
    const auto *memo = historyDeploy(chatId);
    if (!memo || !*memo || (*memo)->msgId <= notifiedDeploy().value(chatId, 0))
        return;
    const qint64 msgId = (*memo)->msgId;
    const qint64 sender = (*memo)->senderId;
    const std::optional<DeployTarget> target = (*memo)->target;
    if (!backloggedMessages(chatId).isEmpty() || ccWorking(chatId))
        return;
    mutateNotifiedDeploy([&](auto &n) { n.insert(chatId, msgId); });
    saveNotifiedDeploy();

    QString title = QStringLiteral("Velloran");
    if (const ChatSummary *c = findChat(chatId))
        title = c->displayTitle(me() ? std::optional<qint64>(me()->id) : std::nullopt);
    QString place = target->label ? *target->label
                                  : QString(target->url).remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
    const QString body = (target->isApp() ? QStringLiteral("✅ Done — update ready to install · ")
                                          : QStringLiteral("✅ Done — ready to preview · "))
        + place;
    if (appActive() && selectedChatId() != chatId) {
        const InAppBanner banner = InAppBanner::make(chatId, title, title, body, sender);
        setInAppBanner(banner);
        clearBannerLater(banner, 5);
    }
    if (notifier())
        notifier()->post(NotificationRequest{QStringLiteral("deploy-%1-%2").arg(chatId).arg(msgId), title,
                                             std::nullopt, body, std::nullopt});
}

QVariantMap Store::activeDeployTarget(qint64 chatId) const
{
    const auto target = activeDeploy(chatId);
    if (!target)
        return {};
    QVariantMap out{{QStringLiteral("kind"), target->kind}, {QStringLiteral("url"), target->url}};
    if (target->label)
        out.insert(QStringLiteral("label"), *target->label);
    return out;
}
