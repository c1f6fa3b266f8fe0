// Deploy tracking: the newest deploy of each conversation and of all of them,
// how far the user has seen them, and one "ready" notification per deploy once
// the agent has finished.
#include "store/Store.h"

#include "platform/Notifier.h"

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
    // the rest of its handling: each history's result is kept until it changes, and a
    // last message is read again only when its text is another.
    for (auto it = messages().constBegin(); it != messages().constEnd(); ++it) {
        auto found = m_historyDeploy.constFind(it.key());
        if (found == m_historyDeploy.constEnd()) {
            std::optional<DeployTarget> target;
            const Message *m = lastDeployMessage(*this, it.value(), target);
            found = m_historyDeploy.insert(it.key(), m ? std::optional(CCDeployRecord{m->id, *target}) : std::nullopt);
        }
        if (*found)
            note(it.key(), (*found)->msgId, (*found)->target);
    }
    if (m_lastMessageDeploy.size() > 2 * chats().size() + 64)
        m_lastMessageDeploy.clear();  // conversations gone since
    for (const auto &c : chats()) {
        if (!c.lastMessage)
            continue;
        const Message &last = *c.lastMessage;
        LastMessageDeploy &seen = m_lastMessageDeploy[c.id];
        // Holding the text keeps its buffer from changing: the same buffer is the same text.
        if (seen.msgId != last.id || seen.text.constData() != last.text.constData() || seen.text.size() != last.text.size())
            seen = {last.id, last.text, last.deployTarget()};
        if (seen.target && !isBotUser(last.senderId))
            continue;
        if (seen.target)
            note(c.id, last.id, *seen.target);
    }
    if (candidateId != lastGlobalDeployId()) {
        setLastGlobalDeployId(candidateId);
        setLastGlobalDeploy(candidate);
        saveGlobalDeploy();
    }
    if (changed) {
        setDeployByChat(std::move(byChat));
        saveDeployByChat();
    }
}

std::optional<Store::LatestDeploy> Store::latestDeploy(qint64 chatId) const
{
    qint64 best = 0;
    std::optional<DeployTarget> target;
    if (const auto history = messages().constFind(chatId); history != messages().constEnd()) {
        std::optional<DeployTarget> t;
        if (const Message *m = lastDeployMessage(*this, *history, t)) {
            best = m->id;
            target = t;
        }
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
    const auto history = messages().constFind(chatId);
    if (history == messages().constEnd())
        return;
    std::optional<DeployTarget> target;
    const Message *m = lastDeployMessage(*this, *history, target);
    if (!m || m->id <= notifiedDeploy().value(chatId, 0))
        return;
    const qint64 msgId = m->id;
    const qint64 sender = m->senderId;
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
