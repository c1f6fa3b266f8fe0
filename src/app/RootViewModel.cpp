#include "RootViewModel.h"

#include "LinkRouter.h"
#include "ShellText.h"

#include "models/Blanks.h"
#include "models/BuildConfig.h"
#include "platform/ExternalOpener.h"
#include "util/CrashReporter.h"
#include "util/Localization.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcLinks, "velloran.links")

RootViewModel::RootViewModel(QObject *parent) : QObject(parent) {}

void RootViewModel::setStore(Store *store)
{
    if (m_store == store)
        return;
    if (m_store) {
        disconnect(m_store, nullptr, this, nullptr);
        disconnect(m_store->chatListModel(), nullptr, this, nullptr);
    }
    m_store = store;
    if (store) {
        // A new token (sign-in, sign-out, upgrade) re-arms the join-code prompt.
        connect(store, &StoreState::tokenChanged, this, [this] {
            m_codePromptDismissed = false;
            emit joinPromptChanged();
        });
        connect(store, &StoreState::didBootstrapChanged, this, &RootViewModel::joinPromptChanged);
        // Each newly selected conversation is opened; clearing the selection opens nothing.
        connect(store, &StoreState::selectedChatIdChanged, this, [this] {
            if (m_store && m_store->selectedChatId())
                m_store->openChat(*m_store->selectedChatId());
            updateDetailChat();
        });
        connect(store, &StoreState::chatsChanged, this, [this] {
            emit joinPromptChanged();
            updateDetailChat();
            emit bannerChanged();
        });
        // The badge follows the conversation list, not the store's conversations: a
        // resynchronisation's rows reach the list only once its conversations are read
        // whole, and the badge counts them then.
        ChatListModel *list = store->chatListModel();
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(list, signal, this, &RootViewModel::scheduleUnreadBadge);
        connect(list, &QAbstractItemModel::dataChanged, this, &RootViewModel::scheduleUnreadBadge);
        connect(list, &QAbstractItemModel::modelReset, this, &RootViewModel::scheduleUnreadBadge);
        connect(store, &StoreState::meChanged, this, &RootViewModel::scheduleUnreadBadge);
        connect(store, &StoreState::meChanged, this, [this] {
            updateDetailChat();
            emit meChanged();
            updateMeAvatarUrl();
        });
        // The own picture's address also needs the users list (a restart has
        // `me` from the cache before the bootstrap brings the users with their
        // picture versions) and the server's client.
        connect(store, &StoreState::usersChanged, this, &RootViewModel::updateMeAvatarUrl);
        connect(store, &StoreState::tokenChanged, this, &RootViewModel::updateMeAvatarUrl);
        connect(store, &StoreState::serverURLStringChanged, this, &RootViewModel::updateMeAvatarUrl);
        connect(store, &StoreState::sectionChanged, this, &RootViewModel::updateDetailChat);
        connect(store, &Store::fleetOverallColorChanged, this, &RootViewModel::dotsChanged);
        connect(store, &Store::monitorAlertColorChanged, this, &RootViewModel::dotsChanged);
        connect(store, &StoreState::modalChanged, this, &RootViewModel::sheetKindChanged);
        connect(store, &StoreState::profileUserChanged, this, &RootViewModel::profileChanged);
        connect(store, &StoreState::inAppBannerChanged, this, &RootViewModel::bannerChanged);
    }
    emit storeChanged();
    emit joinPromptChanged();
    emit sheetKindChanged();
    emit profileChanged();
    emit bannerChanged();
    emit meChanged();
    updateMeAvatarUrl();
    emit dotsChanged();
    updateUnreadBadge();
    updateDetailChat();
}

QString RootViewModel::meName() const
{
    return m_store && m_store->me() ? m_store->me()->username : QStringLiteral("?");
}

void RootViewModel::updateMeAvatarUrl()
{
    QUrl url;
    if (m_store && m_store->me())
        url = m_store->avatarURL(m_store->me()->id).value_or(QUrl());
    if (url == m_meAvatarUrl)
        return;
    m_meAvatarUrl = url;
    emit meAvatarUrlChanged();
}

void RootViewModel::setCodePromptDismissed(bool dismissed)
{
    if (m_codePromptDismissed == dismissed)
        return;
    m_codePromptDismissed = dismissed;
    emit joinPromptChanged();
}

bool RootViewModel::joinPromptShown() const
{
    return m_store && m_store->token() && m_store->didBootstrap() && !m_store->isGuest()
           && m_store->chats().isEmpty() && !m_codePromptDismissed;
}

QString RootViewModel::sheetKind() const
{
    if (!m_store)
        return {};
    const QString kind = m_store->modalKind();
    return kind == QLatin1String("image") ? QString() : kind;
}

bool RootViewModel::profileShown() const
{
    return m_store && m_store->profileUser();
}

QString RootViewModel::profileUserName() const
{
    return m_store && m_store->profileUser() ? m_store->profileUser()->username : QString();
}

void RootViewModel::dismissProfile()
{
    if (m_store)
        m_store->setProfileUser(std::nullopt);
}

void RootViewModel::dismissSheet()
{
    // Only the sheet's own modal is cleared; an image that replaced it stays.
    if (m_store && !sheetKind().isEmpty())
        m_store->dismissModal();
}

const ChatSummary *RootViewModel::chatById(qint64 id) const
{
    for (const ChatSummary &c : m_store->chats())
        if (c.id == id)
            return &c;
    return nullptr;
}

QUrl RootViewModel::bannerAvatarUrl() const
{
    if (!m_store || !m_store->inAppBanner())
        return {};
    const InAppBanner &banner = *m_store->inAppBanner();
    if (banner.chatId)
        if (const ChatSummary *chat = chatById(*banner.chatId))
            if (const auto url = m_store->chatAvatarURL(*chat))
                return *url;
    return m_store->avatarURL(banner.avatarUserId).value_or(QUrl());
}

bool RootViewModel::bannerIsGroup() const
{
    if (!m_store || !m_store->inAppBanner() || !m_store->inAppBanner()->chatId)
        return false;
    const ChatSummary *chat = chatById(*m_store->inAppBanner()->chatId);
    return chat && chat->isGroup();
}

void RootViewModel::activateBanner()
{
    if (!m_store || !m_store->inAppBanner())
        return;
    const std::optional<qint64> chatId = m_store->inAppBanner()->chatId;
    if (chatId)
        m_store->setSelectedChatId(chatId);
    else
        m_store->setSection(AppSection::contacts);
    m_store->setInAppBanner(std::nullopt);
}

RootViewModel::LinkResult RootViewModel::handleLink(const QString &link)
{
    const LinkRouter::Link parsed = LinkRouter::parse(link);
    switch (parsed.kind) {
    case LinkRouter::Kind::User: {
        const auto user = m_store ? m_store->user(parsed.value) : std::nullopt;
        if (!user)
            return Discarded;
        m_store->setProfileUser(user);
        return Handled;
    }
    case LinkRouter::Kind::Copy:
        if (!parsed.value.isEmpty()) {
            Clipboard::copy(parsed.value);
            if (m_store)
                m_store->showToast(L(QStringLiteral("Copied")));
        }
        return Handled;
    case LinkRouter::Kind::Join:
        if (m_store)
            m_store->openInviteLink(QUrl(link));
        return SystemDefault;
    case LinkRouter::Kind::Web:
        if (ExternalOpener *opener = ExternalOpener::shared()) {
            opener->open(QUrl(link));
            return SystemDefault;
        }
        return Discarded;
    case LinkRouter::Kind::Other:
        break;
    }
    qCDebug(lcLinks) << "link refused:" << QUrl(link).scheme();
    return Discarded;
}

// Read once per turn of changes to the conversation list, beside the list's views
// (which apply the list's change in the next turn too).
void RootViewModel::scheduleUnreadBadge()
{
    if (m_badgePending)
        return;
    m_badgePending = true;
    QMetaObject::invokeMethod(this, &RootViewModel::updateUnreadBadge, Qt::QueuedConnection);
}

void RootViewModel::updateUnreadBadge()
{
    m_badgePending = false;
    const QString text = m_store ? ShellText::unreadBadgeText(m_store->unreadChatCount()) : QString();
    if (text == m_unreadBadge)
        return;
    m_unreadBadge = text;
    emit unreadBadgeChanged();
}

void RootViewModel::updateDetailChat()
{
    std::optional<qint64> id;
    QString title;
    if (m_store && m_store->selectedChatId())
        if (const ChatSummary *chat = chatById(*m_store->selectedChatId())) {
            id = chat->id;
            const auto me = m_store->me();
            title = chat->displayTitle(me ? std::optional<qint64>(me->id) : std::nullopt);
        }
    QString mode = QStringLiteral("empty");
    if (m_store && m_store->section().value == AppSection::fleet)
        mode = QStringLiteral("fleet");
    else if (m_store && m_store->section().value == AppSection::monitor)
        mode = QStringLiteral("monitor");
    else if (m_store && m_store->section().value == AppSection::work)
        mode = QStringLiteral("work");
    else if (id)
        mode = QStringLiteral("chat");
    if (id != m_detailChatId) {
        m_detailChatId = id;
        emit detailChatIdChanged();
    }
    if (title != m_detailChatTitle) {
        m_detailChatTitle = title;
        emit detailChatTitleChanged();
    }
    if (mode != m_detailMode) {
        m_detailMode = mode;
        emit detailModeChanged();
    }
}
