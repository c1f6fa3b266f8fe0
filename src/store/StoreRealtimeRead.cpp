// Read marks, typing reports and unread counts: reports go to the server that
// holds the conversation (primary socket, an extra server's socket, or REST),
// and the read state answers the screens' questions.
#include "store/Store.h"
#include "store/ChatListModel.h"

#include "api/WsLink.h"
#include "models/IDCodec.h"
#include "platform/BadgeSink.h"
#include "platform/Notifier.h"
#include "util/ListMove.h"
#include "util/Timing.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

constexpr qint64 kTypingThrottleMs = 1'500;
constexpr qint64 kTypingShownMs = 5'000;

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QCoro::Task<> sendTextQuietly(std::shared_ptr<WsLink> link, QString text)
{
    try {
        co_await link->sendText(std::move(text));
    } catch (const WsError &) {
    }
}

QCoro::Task<> typingOverRest(Api api, qint64 realChat)
{
    co_await api.sendTyping(realChat, Store::deviceId());
}

} // namespace

void Store::sendTyping(qint64 chatId)
{
    const QDateTime now = Timing::instance().now();
    const auto last = lastTypingSent().constFind(chatId);
    // A clock set back holds reports until it is again 1.5 s past the stamp.
    if (last != lastTypingSent().constEnd() && now < last->addMSecs(kTypingThrottleMs))
        return;
    mutateLastTypingSent([&](auto &m) { m.insert(chatId, now); });
    const auto r = route(chatId);
    // A conversation of a server without a client is reported nowhere: never to the primary.
    if (!r && IDCodec::serverId(chatId) != 0)
        return;
    if (!r || r->server == 0) {
        sendWS(QJsonObject{{QStringLiteral("type"), QStringLiteral("typing")}, {QStringLiteral("chatId"), chatId}});
        return;
    }
    const auto socket = extraWS().value(r->server);
    if (socket && extraWSConnected().value(r->server)) {
        sendTextQuietly(socket, compact({{QStringLiteral("type"), QStringLiteral("typing")},
                                         {QStringLiteral("chatId"), r->real}}));
        return;
    }
    typingOverRest(r->api, r->real);
}

void Store::markRead(qint64 chatId)
{
    // Reading happens only while the app is in front.
    if (!appActive())
        return;
    for (qsizetype i = 0; i < chats().size(); ++i) {
        if (chats()[i].id == chatId) {
            if (chats()[i].unread != std::optional<qint64>(0))
                mutateChats([&](ChatList &list) { list[i].unread = 0; });
            break;
        }
    }
    clearNotifications(chatId);
    refreshBadge();

    std::optional<qint64> newest;
    const auto history = messages().constFind(chatId);
    if (history != messages().constEnd()) {
        for (auto it = history->crbegin(); it != history->crend(); ++it) {
            if (it->id > 0) {
                newest = it->id;
                break;
            }
        }
    }
    if (!newest)
        if (const auto chat = findChat(chatId); chat && chat->lastMessage)
            newest = chat->lastMessage->id;
    if (!newest)
        return;
    const qint64 mark = *newest;
    if (mark <= lastReadSent().value(chatId, 0))
        return;

    const auto r = route(chatId);
    if (!r && IDCodec::serverId(chatId) != 0) {
        // The server is gone: nothing to report to, and never to the primary.
    } else if (!r || r->server == 0) {
        // Counted as sent only when a confirmed socket took the frame.
        if (sendWS(QJsonObject{{QStringLiteral("type"), QStringLiteral("read")},
                               {QStringLiteral("chatId"), chatId},
                               {QStringLiteral("messageId"), mark}}))
            mutateLastReadSent([&](auto &m) { m.insert(chatId, mark); });
    } else {
        const qint64 realMsg = IDCodec::decode(mark).real;
        const auto socket = extraWS().value(r->server);
        if (socket && socket->isOpen() && extraWSConnected().value(r->server)) {
            sendTextQuietly(socket, compact({{QStringLiteral("type"), QStringLiteral("read")},
                                             {QStringLiteral("chatId"), r->real},
                                             {QStringLiteral("messageId"), realMsg}}));
            mutateLastReadSent([&](auto &m) { m.insert(chatId, mark); });
        } else {
            restReadReport(r->api, chatId, r->real, realMsg, mark);
        }
    }

    if (me()) {
        const qint64 own = me()->id;
        // The own mark is raised, never lowered.
        mutateReads([&](auto &m) {
            auto &inner = m[chatId];
            inner.insert(own, std::max(inner.value(own, 0), mark));
        });
        const qint64 now = Timing::instance().nowMs();
        mutateReadAt([&](auto &m) { m[chatId].insert(own, now); });
    }
}

QCoro::Task<> Store::restReadReport(Api api, qint64 chatId, qint64 realChat, qint64 realMsg, qint64 mark)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const qint64 server = IDCodec::serverId(chatId);
    const quint64 generation = serverGeneration.value(server);
    const bool accepted = co_await api.markRead(realChat, realMsg);
    if (!self || !accepted)
        co_return;
    // A logout or the server's removal in the meantime makes the answer stale.
    if (sessionCounter != session || serverGeneration.value(server) != generation)
        co_return;
    if (lastReadSent().value(chatId, 0) < mark)
        mutateLastReadSent([&](auto &m) { m.insert(chatId, mark); });
}

void Store::clearNotifications(qint64 chatId)
{
    if (!m_notifier)
        return;
    const QStringList ids = m_notifier->delivered(chatId);
    if (!ids.isEmpty())
        m_notifier->remove(ids);
}

void Store::removeAllDeliveredNotifications()
{
    if (m_notifier)
        m_notifier->removeAll();
}

void Store::setBadgeCount(qint64 n)
{
    if (m_badge)
        m_badge->setCount(n);
}

QCoro::Task<bool> Store::requestNotificationAuthorization()
{
    if (!m_notifier)
        co_return false;
    m_notifier->requestAuthorization();
    co_return true;
}

qint64 Store::unreadChatCount() const
{
    // Counted once, then kept in step with each noted change; any other change of the
    // conversations (or of who the user is) has it counted again.
    if (m_unreadCount)
        return *m_unreadCount;
    qint64 n = 0;
    for (const auto &c : chats())
        if (!isSavedMessages(c))
            n += c.unread.value_or(0);
    m_unreadCount = n;
    return n;
}

void Store::noteChatChange(qint64 chatId, qsizetype from, qsizetype to, qint64 unreadDelta)
{
    m_chatChangeNoted = true;
    if (m_chatIdsValid && from >= 0 && to >= 0 && from < m_chatIds.size() && to < m_chatIds.size()
        && m_chatIds[from] == chatId)
        moveEntry(m_chatIds, from, to);
    else
        m_chatIdsValid = false;
    if (m_unreadCount)
        *m_unreadCount += unreadDelta;
    m_deployDirty.insert(chatId);
    if (m_chatListModel)
        m_chatListModel->hintMove(chatId, from, to);
}

void Store::refreshBadge()
{
    setBadgeCount(notificationStyle().value == NotificationStyle::off ? 0 : unreadChatCount());
}

std::optional<qint64> Store::firstUnreadId(qint64 chatId) const
{
    if (!me())
        return std::nullopt;
    const auto history = messages().constFind(chatId);
    if (history == messages().constEnd())
        return std::nullopt;
    const qint64 own = me()->id;
    const qint64 mine = reads().value(chatId).value(own, 0);
    for (const auto &m : *history)
        if (m.id > mine && m.senderId != own && !m.isCCControl() && !m.isCCWorking())
            return m.id;
    return std::nullopt;
}

QStringList Store::typingNames(qint64 chatId) const
{
    const auto entry = typing().constFind(chatId);
    if (entry == typing().constEnd())
        return {};
    const QDateTime now = Timing::instance().now();
    QStringList names;
    for (auto it = entry->begin(); it != entry->end(); ++it) {
        if (it.value().msecsTo(now) >= kTypingShownMs)
            continue;
        const qint64 uid = it.key();
        if (me() && me()->id == uid) {
            names.append(me()->username);
            continue;
        }
        QString name = QStringLiteral("someone");
        for (const auto &u : users()) {
            if (u.id == uid) {
                name = u.username;
                break;
            }
        }
        names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Store::isReadByOthers(const Message &message) const
{
    const auto entry = reads().constFind(message.chatId);
    if (entry == reads().constEnd())
        return false;
    for (auto it = entry->begin(); it != entry->end(); ++it) {
        if (me() && it.key() == me()->id)
            continue;
        if (it.value() >= message.id)
            return true;
    }
    return false;
}

QList<Store::ReadReceipt> Store::readReceipts(const Message &message) const
{
    const auto chat = findChat(message.chatId);
    if (!chat)
        return {};
    const auto marks = reads().value(message.chatId);
    const auto times = readAt().value(message.chatId);
    QList<ReadReceipt> out;
    for (const auto &member : chat->members) {
        if (me() && member.id == me()->id)
            continue;
        if (marks.value(member.id, 0) < message.id)
            continue;
        ReadReceipt r{member, std::nullopt};
        if (const auto t = times.constFind(member.id); t != times.constEnd())
            r.at = QDateTime::fromMSecsSinceEpoch(*t, Qt::UTC);
        out.append(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const ReadReceipt &a, const ReadReceipt &b) {
        if (!a.at || !b.at)
            return a.at.has_value() && !b.at.has_value();
        return *a.at > *b.at;
    });
    return out;
}
