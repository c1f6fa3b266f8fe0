#include "chat/ChatViewModel.h"

#include "StoreForeign.h"
#include "chat/ChatBars.h"
#include "chat/ChatDigest.h"
#include "chat/compose/ComposeController.h"
#include "chat/compose/StagedImageProvider.h"

#include <QQmlEngine>
#include "store/MessageListModel.h"
#include "store/Store.h"
#include "util/Localization.h"
#include "platform/ExternalOpener.h"
#include "util/Links.h"
#include "util/Timing.h"

#include <QCoreApplication>

#include <QTimer>

using namespace std::chrono_literals;

ChatViewModel::ChatViewModel(QObject *parent) : QObject(parent), m_store(StoreForeign::instance())
{
    m_compose = new ComposeController(this);
}

ChatViewModel::~ChatViewModel()
{
    // Leaving: no more hotkeys; this conversation's preview closes, its deploy counts as seen.
    if (m_keys)
        m_keys->remove();
    Store *s = m_store;
    if (!s || !m_chatId || isStandIn())
        return;
    if (const auto &req = s->previewRequest(); req && req->chatId == m_chatId)
        s->setPreviewRequest(std::nullopt);
    s->markDeploySeen(m_chatId);
}

Store *ChatViewModel::store() const { return m_store; }

void ChatViewModel::setChatId(qint64 id)
{
    // One model serves one conversation: the detail column builds a new one per id.
    if (m_chatId || !id || !m_store)
        return;
    m_chatId = id;
    Store *s = m_store;
    if (const ChatSummary *c = findChatIn(*s, id)) {
        m_chat = *c;
        m_pinned = c->pinnedMessage;
    }
    m_draft = s->chatDrafts().value(id);
    m_timeline = new TimelineModel(s, id, this);
    m_lastNewest = m_timeline->newestMessageId();
    connect(m_timeline, &TimelineModel::newestMessageIdChanged, this, &ChatViewModel::onNewest);

    connect(s, &StoreState::chatsChanged, this, [this] {
        const ChatSummary *c = findChatIn(*m_store, m_chatId);
        if (c && !(*c == m_chat)) {
            m_chat = *c;
            Q_EMIT headerChanged();
            scheduleBars();
        }
        // The store's own copy of the pin: a pin or unpin made anywhere shows at once.
        const std::optional<Message> pinned = c ? c->pinnedMessage : std::nullopt;
        if (pinned != m_pinned) {
            m_pinned = pinned;
            Q_EMIT pinnedChanged();
        }
    });
    connect(s, &StoreState::meChanged, this, &ChatViewModel::headerChanged);
    // Looked-up texts follow the chosen language.
    connect(s, &StoreState::languageChanged, this, &ChatViewModel::headerChanged);
    connect(s, &StoreState::languageChanged, this, &ChatViewModel::prefsChanged);
    connect(s, &StoreState::meChanged, this, &ChatViewModel::pinnedChanged);
    for (auto signal : {&StoreState::ccEffortsChanged, &StoreState::ccModelChoiceChanged,
                        &StoreState::availableModelsChanged, &StoreState::ccOptimisticModelChanged,
                        &StoreState::ccOptimisticEffortChanged, &StoreState::ccModelsChanged,
                        &StoreState::ccReportedEffortsChanged})
        connect(s, signal, this, &ChatViewModel::prefsChanged);
    connect(s, &StoreState::previewRequestChanged, this, &ChatViewModel::dockChanged);
    connect(s, &StoreState::chatSettingsChatIdChanged, this, &ChatViewModel::dockChanged);
    connect(s, &StoreState::hasMoreChanged, this, &ChatViewModel::hasMoreChanged);
    connect(s, &Store::ccWorkingChanged, this, [this](qint64 chat) {
        if (chat == m_chatId)
            scheduleBars();
    });
    for (auto signal : {&StoreState::seenDeployChanged, &StoreState::deployByChatChanged,
                        &StoreState::lastGlobalDeployChanged, &StoreState::typingChanged, &StoreState::buildsChanged, &StoreState::ccContextStatsChanged,
                        &StoreState::agentIdChanged, &StoreState::botIdsChanged, &StoreState::userActivityChanged})
        connect(s, signal, this, &ChatViewModel::scheduleBars);
    connect(s, &StoreState::messagesChanged, this, [this] {
        const Store::HistoryEdit *edit = m_store->historyEdit();
        if (!edit || edit->chatId == m_chatId)
            scheduleBars();
    });
    m_compose->attach();
    if (!isStandIn()) {
        m_keys = new EffortKeyFilter(s, id, [this] { return isSession(); }, this);
        m_keys->install();
    }
    readBars();
    Q_EMIT chatIdChanged();
    Q_EMIT draftChanged();
    Q_EMIT headerChanged();
}

void ChatViewModel::componentComplete()
{
    m_complete = true;
    // The staged images' previews are drawn from this engine's "image://staged/".
    StagedImageProvider::install(qmlEngine(this));
}

void ChatViewModel::setDraft(const QString &text)
{
    if (text == m_draft)
        return;
    m_draft = text;
    if (m_store && m_chatId && !isStandIn())
        m_store->mutateChatDrafts([&](QHash<qint64, QString> &d) {
            if (text.isEmpty())
                d.remove(m_chatId);
            else
                d.insert(m_chatId, text);
        });
    Q_EMIT draftChanged();
}

QVariant ChatViewModel::editTargetId() const { return m_editTarget ? QVariant(m_editTarget->id) : QVariant(); }

QVariant ChatViewModel::scrollTarget() const { return m_scrollTarget ? QVariant(*m_scrollTarget) : QVariant(); }

void ChatViewModel::setScrollTarget(const QVariant &id)
{
    std::optional<qint64> next;
    if (id.isValid() && !id.isNull())
        next = id.toLongLong();
    if (next == m_scrollTarget)
        return;
    m_scrollTarget = next;
    Q_EMIT scrollTargetChanged();
}

void ChatViewModel::setIdleResetDismissed(bool on)
{
    if (on == m_idleResetDismissed)
        return;
    m_idleResetDismissed = on;
    Q_EMIT barsChanged();
}

QString ChatViewModel::title() const
{
    const std::optional<qint64> me = m_store && m_store->me() ? std::optional(m_store->me()->id) : std::nullopt;
    return m_chat.displayTitle(me);
}

QString ChatViewModel::subtitle() const
{
    return ChatBars::subtitle(m_chat, L(QStringLiteral("1 participant")), L(QStringLiteral("participants")));
}

bool ChatViewModel::isSession() const { return m_store && m_chatId && m_store->isClaudeSessionChat(m_chat); }

QUrl ChatViewModel::avatarUrl() const
{
    if (!m_store || !m_chatId)
        return {};
    return m_store->chatAvatarURL(m_chat).value_or(QUrl());
}

bool ChatViewModel::hasMore() const { return m_store && m_store->hasMore().value(m_chatId, false); }

QString ChatViewModel::contextText() const { return ChatBars::fmtTokens(m_ctx); }
int ChatViewModel::contextPercent() const { return ChatBars::contextPercent(m_ctx); }
double ChatViewModel::contextFraction() const { return ChatBars::contextFraction(m_ctx); }
QColor ChatViewModel::contextColor() const { return ChatBars::ccContextColor(ChatBars::contextFraction(m_ctx)); }
QString ChatViewModel::buildLine() const { return m_build ? ChatBars::buildBarLine(*m_build) : QString(); }
QString ChatViewModel::buildSymbol() const { return m_build ? ChatBars::buildBarSymbol(*m_build) : QString(); }
int ChatViewModel::buildPercent() const { return m_build && m_build->percent ? int(*m_build->percent) : -1; }
QVariant ChatViewModel::firstBacklogId() const
{
    return m_backlog.isEmpty() ? QVariant() : QVariant(m_backlog.first().id);
}

bool ChatViewModel::showIdleReset() const
{
    if (!m_store || !isSession())
        return false;
    return ChatDigest::showIdleReset(m_idleResetDismissed, m_ctx, m_activity, Timing::instance().nowMs());
}

void ChatViewModel::scheduleBars()
{
    if (m_barsQueued)
        return;
    m_barsQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_barsQueued = false;
        readBars();
    });
}

void ChatViewModel::readBars()
{
    Store *s = m_store;
    if (!s)
        return;
    const QString typing = ChatBars::typingLine(s->typingNames(m_chatId));
    if (typing != m_typingLine) {
        m_typingLine = typing;
        Q_EMIT typingLineChanged();
    }
    const bool session = isSession();
    const bool working = s->ccWorking(m_chatId);
    const auto ctxStat = s->ccContext(m_chatId);
    const qint64 ctx = ctxStat ? ctxStat->ctx : 0;
    std::optional<BuildStatus> build;
    if (auto it = s->builds().constFind(m_chatId); it != s->builds().constEnd())
        build = *it;
    QString status;
    if (session && working)
        status = s->ccStatusLine(m_chatId).value_or(QStringLiteral("Claude is working…"));
    const QList<Message> backlog = session ? s->backloggedMessages(m_chatId) : QList<Message>();
    const bool stopDone = m_stopRequested && !working;
    // The chip: this conversation's unseen deploy, else its newest, else the newest of all.
    std::optional<DeployTarget> deploy = s->activeDeploy(m_chatId);
    const bool unseen = deploy.has_value();
    if (!deploy)
        if (const auto latest = s->latestDeploy(m_chatId))
            deploy = latest->target;
    if (!deploy)
        deploy = s->lastGlobalDeploy();
    if (deploy != m_deploy || unseen != m_deployUnseen) {
        m_deploy = deploy;
        m_deployUnseen = unseen;
        Q_EMIT barsChanged();
    }
    const qint64 activity = session ? s->userActivityAt(m_chat) : 0;
    if (activity != m_activity) {
        // The idle bar's hour runs from the newest activity.
        m_activity = activity;
        armIdleTimer();
        Q_EMIT barsChanged();
    }
    if (working == m_working && ctx == m_ctx && build == m_build && status == m_statusLine && backlog == m_backlog
        && !stopDone && m_hasContext == ctxStat.has_value())
        return;
    m_working = working;
    m_ctx = ctx;
    m_hasContext = ctxStat.has_value();
    m_build = build;
    m_statusLine = status;
    m_backlog = backlog;
    if (stopDone) {
        m_stopRequested = false;
        Q_EMIT stopRequestedChanged();
    }
    armIdleTimer();
    Q_EMIT barsChanged();
}

void ChatViewModel::armIdleTimer()
{
    // The idle bar comes in an hour after the user's last activity with no other event.
    delete m_idleTimer;
    m_idleTimer = nullptr;
    if (!m_store || m_idleResetDismissed || m_ctx < 1 || !isSession())
        return;
    const qint64 last = m_activity;
    const qint64 due = last + 3600000 - Timing::instance().nowMs();
    if (last < 1 || due <= 0)
        return;
    m_idleTimer = new QObject(this);
    Timing::instance().singleShot(Timing::ms(due), m_idleTimer, [this] { Q_EMIT barsChanged(); });
}

void ChatViewModel::onNewest()
{
    const qint64 newest = m_timeline->newestMessageId();
    if (!m_watchArmed) {
        return;  // the opening asks for the first unread message first
    }
    if (newest != 0 && newest != m_lastNewest && m_store)
        m_store->markRead(m_chatId);
    m_lastNewest = newest;
}

void ChatViewModel::start()
{
    if (m_started || !m_chatId || !m_store || isStandIn())
        return;
    m_started = true;
    opening(m_chatId);
}

QCoro::Task<> ChatViewModel::opening(qint64 chatId)
{
    QPointer self = this;
    QPointer<Store> s = m_store;
    m_openingRuns = true;
    co_await s->openChat(chatId);
    if (!s)
        co_return;
    if (!self) {
        s->markRead(chatId);
        co_return;
    }
    m_openingRuns = false;
    const std::optional<qint64> unread = s->firstUnreadId(chatId);
    // The read watch starts once the first unread message is known.
    m_watchArmed = true;
    if (m_timeline->newestMessageId() != m_lastNewest)
        onNewest();
    if (unread) {
        // Ten waits, each followed by a scroll to the row (a row not laid out yet
        // takes the next attempt).
        for (int i = 0; i < 10 && self; ++i) {
            co_await Timing::instance().sleep(40ms);
            if (!self)
                break;
            const int row = m_timeline->rowForMessage(*unread);
            if (row >= 0)
                Q_EMIT anchorRow(row);
        }
    } else {
        co_await Timing::instance().sleep(350ms);
    }
    if (!s)
        co_return;
    if (!self) {
        s->markRead(chatId);
        co_return;
    }
    m_appeared = true;
    Q_EMIT appearedChanged();
    s->markRead(chatId);
    co_await focusing();
}

void ChatViewModel::focusInput() { focusing(); }

QCoro::Task<> ChatViewModel::focusing()
{
    QPointer self = this;
    for (int i = 0; i < 6; ++i) {
        if (!m_inputFocused) {
            m_inputFocused = true;
            Q_EMIT inputFocusedChanged();
        }
        Q_EMIT focusRequested();
        co_await Timing::instance().sleep(80ms);
        if (!self || m_inputFocused)
            co_return;
    }
}

void ChatViewModel::loadOlder()
{
    if (!m_timeline || !hasMore())
        return;
    MessageListModel *src = m_timeline->source();
    if (src->canLoadOlder())
        src->loadOlder();
}

void ChatViewModel::sendDraft()
{
    if (m_compose)
        m_compose->send(false);
}

void ChatViewModel::stop()
{
    if (!m_store || m_stopRequested)
        return;
    m_stopRequested = true;
    Q_EMIT stopRequestedChanged();
    m_store->ccStopSession(m_chatId);
}

void ChatViewModel::editBacklog(qint64 messageId)
{
    if (!m_timeline)
        return;
    const int row = m_timeline->rowForMessage(messageId);
    if (row < 0)
        return;
    const QList<Message> shown = m_timeline->shownMessages();
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const Message &m) { return m.id == messageId; });
    if (it == shown.end())
        return;
    m_editTarget = *it;
    Q_EMIT editTargetChanged();
    const bool audio = it->media && it->media->kind == QLatin1String("audio");
    setDraft(audio ? it->transcript.value_or(QString()) : it->displayText());
    m_inputFocused = true;
    Q_EMIT inputFocusedChanged();
    Q_EMIT focusRequested();
}

void ChatViewModel::stageImages(const QList<PendingImage> &images)
{
    if (m_compose)
        m_compose->images()->append(images);
}

void ChatViewModel::stageFiles(const QList<PendingFile> &files)
{
    if (m_compose)
        m_compose->files()->append(files);
}

void ChatViewModel::clearImages()
{
    if (m_compose)
        m_compose->cancelImages();
}

void ChatViewModel::clearFiles()
{
    if (m_compose)
        m_compose->cancelFiles();
}

int ChatViewModel::pendingImageCount() const { return m_compose ? m_compose->images()->count() : 0; }
int ChatViewModel::pendingFileCount() const { return m_compose ? m_compose->files()->count() : 0; }

void ChatViewModel::setInputFocused(bool on)
{
    if (on == m_inputFocused)
        return;
    m_inputFocused = on;
    Q_EMIT inputFocusedChanged();
}

void ChatViewModel::requestInputFocus()
{
    setInputFocused(true);
    Q_EMIT focusRequested();
}

void ChatViewModel::setCanPasteImage(bool on)
{
    if (on == m_canPasteImage)
        return;
    m_canPasteImage = on;
    Q_EMIT canPasteImageChanged();
}

void ChatViewModel::setImageCaption(const QString &text)
{
    if (text == m_imageCaption)
        return;
    m_imageCaption = text;
    Q_EMIT imageCaptionChanged();
}

void ChatViewModel::setFileCaption(const QString &text)
{
    if (text == m_fileCaption)
        return;
    m_fileCaption = text;
    Q_EMIT fileCaptionChanged();
}

void ChatViewModel::setUploadingMedia(bool on)
{
    if (on == m_uploadingMedia)
        return;
    m_uploadingMedia = on;
    Q_EMIT uploadingMediaChanged();
}

void ChatViewModel::setReadingFiles(bool on)
{
    if (on == m_readingFiles)
        return;
    m_readingFiles = on;
    Q_EMIT readingFilesChanged();
}

void ChatViewModel::setShowClearConfirm(bool on)
{
    if (on == m_showClearConfirm)
        return;
    m_showClearConfirm = on;
    Q_EMIT showClearConfirmChanged();
}

void ChatViewModel::setEditTarget(const std::optional<Message> &message)
{
    if (!message && !m_editTarget)
        return;
    m_editTarget = message;
    Q_EMIT editTargetChanged();
}

void ChatViewModel::openSettings()
{
    if (m_store && m_chatId)
        m_store->setChatSettingsChatId(m_chatId);
}

void ChatViewModel::closeSettings()
{
    if (m_store && m_store->chatSettingsChatId() == m_chatId)
        m_store->setChatSettingsChatId(std::nullopt);
}

QString ChatViewModel::recentDigest(int limit) const
{
    if (!m_store || !m_timeline)
        return {};
    const std::optional<qint64> me = m_store->me() ? std::optional(m_store->me()->id) : std::nullopt;
    QList<Message> notes = m_timeline->shownMessages();
    return ChatDigest::recentDigest(notes, me, m_store->agentId(), limit);
}

void ChatViewModel::resetContext(bool keepDigest)
{
    setIdleResetDismissed(true);
    if (!m_store)
        return;
    std::optional<QString> seed;
    if (keepDigest)
        seed = recentDigest(50);
    m_store->ccClearContext(m_chatId, seed);
}

void ChatViewModel::tapDeploy()
{
    Store *s = m_store;
    if (!s || !m_deploy)
        return;
    const DeployTarget target = *m_deploy;
    if (const auto url = ChatBars::deployURL(target.url)) {
        if (target.isApp()) {
            if (ExternalOpener *opener = ExternalOpener::shared())
                opener->open(*url);
        } else {
            const QString name = target.label ? *target.label : ChatBars::prettyURL(target.url);
            s->setPreviewRequest(WebPreviewRequest::make(*url, name, m_chatId));
        }
    }
    s->markDeploySeen(m_chatId);
}

void ChatViewModel::openDeployExternally()
{
    Store *s = m_store;
    if (!s || !m_deploy)
        return;
    const auto url = ChatBars::deployURL(m_deploy->url);
    if (!url)
        return;
    if (ExternalOpener *opener = ExternalOpener::shared())
        opener->open(*url);
    s->markDeploySeen(m_chatId);
}

QString ChatViewModel::pinnedSender() const
{
    const auto pinned = pinnedMessage();
    if (!pinned)
        return {};
    if (m_store && m_store->me() && m_store->me()->id == pinned->senderId)
        return QStringLiteral("You");
    return pinned->senderName;
}

QString ChatViewModel::pinnedText() const
{
    const auto pinned = pinnedMessage();
    if (!pinned)
        return {};
    if (pinned->text.isEmpty() && pinned->media)
        return QStringLiteral("📷 Photo");
    return displayNormalizedLinks(pinned->text);
}

void ChatViewModel::tapPinned()
{
    if (const auto pinned = pinnedMessage())
        setScrollTarget(pinned->id);
}

void ChatViewModel::unpin()
{
    // Nothing changes here before the answer: the card goes with the server's copy.
    if (const auto pinned = pinnedMessage(); pinned && m_store)
        m_store->setPinned(*pinned, false);
}

QString ChatViewModel::badgeModel() const { return m_store ? m_store->ccBadgeModelId(m_chatId) : QString(); }

QString ChatViewModel::badgeEffort() const
{
    return m_store ? m_store->ccBadgeEffort(m_chatId).rawValue() : Config::CCEffort().rawValue();
}

QString ChatViewModel::selectedModelName() const
{
    if (!m_store)
        return {};
    const QString choice = m_store->ccModelChoice(m_chatId);
    return ChatBars::ccSelectedModelName(choice, m_store->modelPickerOptions(choice), m_store->defaultModelName());
}

QString ChatViewModel::modelMenuTitle() const
{
    return QCoreApplication::translate("ChatView", "%1 · %2").arg(L(QStringLiteral("Model")), selectedModelName());
}

QString ChatViewModel::effortMenuTitle() const
{
    const Config::CCEffort effort = m_store ? m_store->ccEffort(m_chatId) : Config::CCEffort();
    return QCoreApplication::translate("ChatView", "%1 · %2").arg(L(QStringLiteral("Effort")), effort.label());
}

QString ChatViewModel::effortIcon() const
{
    return (m_store ? m_store->ccEffort(m_chatId) : Config::CCEffort()).icon();
}

QVariantList ChatViewModel::modelItems() const { return ChatBars::modelItems(m_store, m_chatId); }

QVariantList ChatViewModel::effortItems() const { return ChatBars::effortItems(m_store, m_chatId); }

void ChatViewModel::chooseModel(const QString &modelId)
{
    if (m_store && m_chatId)
        m_store->updateCCModel(m_chatId, modelId);
}

void ChatViewModel::chooseEffort(const QString &effort)
{
    if (m_store && m_chatId)
        m_store->updateCCEffort(m_chatId, Config::CCEffort::fromRawValue(effort));
}

std::optional<WebPreviewRequest> ChatViewModel::activePreview() const
{
    if (!m_store || !m_chatId)
        return std::nullopt;
    const auto &req = m_store->previewRequest();
    if (req && req->chatId == m_chatId)
        return req;
    return std::nullopt;
}

QUrl ChatViewModel::previewUrl() const
{
    const auto req = activePreview();
    return req ? req->url : QUrl();
}

QString ChatViewModel::previewName() const
{
    const auto req = activePreview();
    return req ? req->name : QString();
}

QString ChatViewModel::previewKey() const
{
    const auto req = activePreview();
    return req ? req->id.toString(QUuid::WithoutBraces) : QString();
}

bool ChatViewModel::settingsShown() const
{
    return m_store && m_chatId && m_store->chatSettingsChatId() == m_chatId;
}

void ChatViewModel::closePreview()
{
    if (m_store)
        m_store->setPreviewRequest(std::nullopt);
}

void ChatViewModel::closeDocked()
{
    closePreview();
    closeSettings();
}
