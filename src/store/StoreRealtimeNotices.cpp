// Toasts, in-app banners and desktop notifications for new messages and new
// contacts, and the build-status poll with its per-server merge.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "platform/Notifier.h"
#include "util/Timing.h"

#include <QRegularExpression>

#include <chrono>

namespace {

using ms = std::chrono::milliseconds;
constexpr ms kToastLifetime{1'500};
constexpr ms kBuildPollPeriod{4'000};

} // namespace

// --- toasts and banners ----------------------------------------------------------------

void Store::showToast(const QString &text)
{
    setToast(text);
    const qint64 generation = toastId() + 1;
    setToastId(generation);
    Timing::instance().singleShot(kToastLifetime, this, [this, generation] {
        if (toastId() == generation)
            setToast(std::nullopt);
    });
}

void Store::clearBannerLater(InAppBanner banner, int seconds)
{
    Timing::instance().singleShot(ms(seconds * 1000), this, [this, id = banner.id] {
        if (inAppBanner() && inAppBanner()->id == id)
            setInAppBanner(std::nullopt);
    });
}

QString Store::conversationTitle(const Message &message) const
{
    if (const auto chat = findChat(message.chatId))
        return chat->displayTitle(me() ? std::optional<qint64>(me()->id) : std::nullopt);
    return message.senderName;
}

bool Store::isAgentMessage(const Message &message) const
{
    if (isBotUser(message.senderId))
        return true;
    const auto chat = findChat(message.chatId);
    return chat && isAIChannel(*chat);
}

void Store::notifyUserJoined(const User &user)
{
    const NotificationStyle style = notificationStyle();
    if (style.value == NotificationStyle::off)
        return;
    if (appActive()) {
        auto banner = InAppBanner::make(std::nullopt, user.username, user.username,
                                        QStringLiteral("joined Velloran"), user.id);
        setInAppBanner(banner);
        clearBannerLater(banner, 4);
        return;
    }
    if (style.value == NotificationStyle::banner && m_notifier)
        m_notifier->post(NotificationRequest{QStringLiteral("join-%1").arg(user.id), QStringLiteral("New contact"),
                                             std::nullopt, user.username + QStringLiteral(" joined Velloran"),
                                             std::nullopt});
}

void Store::showInAppBanner(const Message &m)
{
    if (!appActive() || notificationStyle().value == NotificationStyle::off || isMuted(m.chatId))
        return;
    if (me() && m.senderId == me()->id)
        return;
    if (selectedChatId() == m.chatId || m.id <= 0 || m.isCCWorking() || m.isCCControl())
        return;
    if (isAgentMessage(m)) {
        if (!m.isDecisionPrompt())
            return;
        auto banner = InAppBanner::make(m.chatId, conversationTitle(m), m.senderName, m.displayText(), m.senderId);
        setInAppBanner(banner);
        clearBannerLater(banner, 5);
        return;
    }
    if (!m.text.contains(QLatin1String("http://")) && !m.text.contains(QLatin1String("https://")))
        return;
    auto banner = InAppBanner::make(m.chatId, conversationTitle(m), m.senderName, m.text, m.senderId);
    setInAppBanner(banner);
    clearBannerLater(banner, 4);
}

void Store::notifyIfNeeded(const Message &m)
{
    if (notificationStyle().value != NotificationStyle::banner || appActive() || isMuted(m.chatId))
        return;
    if (me() && m.senderId == me()->id)
        return;
    if (m.id <= 0 || m.isCCControl() || m.isCCWorking())
        return;
    if (isAgentMessage(m) && !m.isDecisionPrompt())
        return;
    if (!m_notifier)
        return;
    std::optional<QString> subtitle;
    if (const auto chat = findChat(m.chatId); chat && chat->isGroup()
        && chat->displayTitle(me() ? std::optional<qint64>(me()->id) : std::nullopt) != m.senderName)
        subtitle = m.senderName;
    m_notifier->post(NotificationRequest{QStringLiteral("msg-%1").arg(m.id), conversationTitle(m), subtitle, m.text,
                                         m.chatId});
}

// --- builds ------------------------------------------------------------------------------

void Store::startBuildPolling()
{
    if (buildPollStarted())
        return;
    setBuildPollStarted(true);
    buildPollLoop();
}

QCoro::Task<> Store::buildPollLoop()
{
    QPointer<Store> self = this;
    for (;;) {
        co_await Timing::instance().sleep(kBuildPollPeriod);
        if (!self)
            co_return;
        if (!appActive() || !token())
            continue;
        const quint64 session = sessionCounter;
        if (const auto primary = api()) {
            std::optional<BuildsResponse> reply;
            try {
                reply = co_await primary->builds();
            } catch (...) {
            }
            if (!self)
                co_return;
            if (reply && sessionCounter == session)
                syncBuilds(reply->builds, 0);
        }
        const auto servers = extraServers();
        for (const auto &profile : servers) {
            const auto client = apiFor(profile.serverId);
            if (!client)
                continue;
            const quint64 generation = serverGeneration.value(profile.serverId);
            std::optional<BuildsResponse> reply;
            try {
                reply = co_await client->builds();
            } catch (...) {
            }
            if (!self)
                co_return;
            if (reply && sessionCounter == session && serverGeneration.value(profile.serverId) == generation)
                syncBuilds(reply->builds, profile.serverId);
        }
    }
}

void Store::syncBuilds(const std::optional<QMap<QString, BuildStatus>> &incomingMap, qint64 server)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Keys in sorted order: of two keys naming one id ("07", "7") the later wins.
    QHash<qint64, BuildStatus> incoming;
    if (incomingMap) {
        for (auto it = incomingMap->begin(); it != incomingMap->end(); ++it) {
            if (!decimal.match(it.key()).hasMatch())
                continue;
            bool ok = false;
            const qint64 raw = it.key().toLongLong(&ok, 10);
            if (!ok)
                continue;
            incoming.insert(IDCodec::encode(raw, server), it.value());
        }
    }
    if (!incoming.isEmpty())
        mutateBuildClearGen([&](auto &g) {
            for (auto it = incoming.begin(); it != incoming.end(); ++it)
                g.insert(it.key(), g.value(it.key(), 0) + 1);
        });
    QHash<qint64, BuildStatus> next;
    for (auto it = builds().begin(); it != builds().end(); ++it)
        if (IDCodec::serverId(it.key()) != server)
            next.insert(it.key(), it.value());
    for (auto it = incoming.begin(); it != incoming.end(); ++it)
        next.insert(it.key(), it.value());
    setBuilds(std::move(next));
}
