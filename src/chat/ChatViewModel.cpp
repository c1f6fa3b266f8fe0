/*
 * Runs a conversation screen from the moment it gets its id until it is destroyed. setChatId()
 * takes the record, draft and timeline from the store and connects the signals; start() then
 * launches the opening coroutine, which loads the history, anchors the first unread message, marks
 * read and focuses the input. Store changes that concern the bars go through scheduleBars(), which
 * gathers them into one readBars(). The read watch in onNewest() stays quiet until the opening
 * arms it.
 */
#include "chat/ChatViewModel.h"

#include "StoreForeign.h"
#include "chat/AgentBarsState.h"
#include "chat/ChatBars.h"
#include "chat/ChatDigest.h"
#include "chat/ChatHeaderState.h"
#include "chat/PinnedCardState.h"
#include "chat/compose/ComposeController.h"
#include "chat/compose/ComposeState.h"
#include "chat/compose/StagedImageProvider.h"

#include <QQmlEngine>
#include "store/MessageListModel.h"
#include "store/Store.h"
#include "util/MemoryRelease.h"
#include "util/Timing.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {
// How long after a conversation screen closes its memory is handed back.
constexpr std::chrono::milliseconds kScreenMemorySettle = 2s;
} // namespace

// The parts exist before there is an id, so QML can bind to the constant properties at once. Those
// that follow the store are attached later, in setChatId().
ChatViewModel::ChatViewModel(QObject *parent) : QObject(parent), m_store(StoreForeign::instance())
{
    m_header = new ChatHeaderState(this);
    m_bars = new AgentBarsState(this);
    m_pinned = new PinnedCardState(this);
    m_composeState = new ComposeState(this);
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
    // A preview that belongs to another conversation stays open.
    if (const auto &req = s->previewRequest(); req && req->chatId == m_chatId)
        s->setPreviewRequest(std::nullopt);
    s->markDeploySeen(m_chatId);
    // The screen's rows, texts and images go with it, its scene graph at the render
    // thread's next frame; what they held is handed back once that is done.
    MemoryRelease::afterBulkWork(kScreenMemorySettle);
}

void ChatViewModel::setChatId(qint64 id)
{
    // One model serves one conversation: the detail column builds a new one per id.
    if (m_chatId || !id || !m_store)
        return;
    m_chatId = id;
    Store *s = m_store;
    // The store may not have the record yet; m_chat then stays at its defaults until chatsChanged
    // brings it.
    if (const ChatSummary *c = findChatIn(*s, id)) {
        m_chat = *c;
        m_pinned->setMessage(c->pinnedMessage);
    }
    m_composeState->restoreDraft(s->chatDrafts().value(id));
    m_timeline = new TimelineModel(s, id, this);
    // The baseline for onNewest(): messages the timeline already holds are not new arrivals.
    m_lastNewest = m_timeline->newestMessageId();
    connect(m_timeline, &TimelineModel::newestMessageIdChanged, this, &ChatViewModel::onNewest);

    connect(s, &StoreState::chatsChanged, this, [this] {
        const ChatSummary *c = findChatIn(*m_store, m_chatId);
        // The signal does not say which conversation changed, so the copy is compared first. If
        // the record is gone, the last copy stays and only the pinned message is cleared.
        if (c && !(*c == m_chat)) {
            m_chat = *c;
            Q_EMIT chatChanged();
            scheduleBars();
        }
        m_pinned->setMessage(c ? c->pinnedMessage : std::nullopt);
    });
    m_header->attach();
    m_bars->attach();
    m_pinned->attach();
    // Read after m_chatId is set, because docked() compares against it. A panel already open for
    // this conversation then still hands the keyboard back when it closes.
    m_wasDocked = docked();
    connect(s, &StoreState::previewRequestChanged, this, &ChatViewModel::onDock);
    connect(s, &StoreState::chatSettingsChatIdChanged, this, &ChatViewModel::onDock);
    connect(s, &StoreState::hasMoreChanged, this, &ChatViewModel::hasMoreChanged);
    connect(s, &Store::ccWorkingChanged, this, [this](qint64 chat) {
        if (chat == m_chatId)
            scheduleBars();
    });
    for (auto signal : {&StoreState::seenDeployChanged, &StoreState::deployByChatChanged,
                        &StoreState::lastGlobalDeployChanged, &StoreState::typingChanged, &StoreState::buildsChanged, &StoreState::ccContextStatsChanged,
                        &StoreState::agentIdChanged, &StoreState::botIdsChanged, &StoreState::extraBotIdsChanged,
                        &StoreState::meChanged, &StoreState::userActivityChanged})
        connect(s, signal, this, &ChatViewModel::scheduleBars);
    // The typing line names the typists from the users list.
    connect(s, &StoreState::usersChanged, this, [this] {
        if (m_store->typing().contains(m_chatId))
            scheduleBars();
    });
    connect(s, &StoreState::messagesChanged, this, [this] {
        // Without a current edit the change could concern this conversation too, so the bars are
        // read again.
        const Store::HistoryEdit *edit = m_store->historyEdit();
        if (!edit || edit->chatId == m_chatId)
            scheduleBars();
    });
    m_compose->attach();
    if (!isStandIn()) {
        // isSession() is passed as a callback because m_chat can arrive or change after the filter
        // is built.
        m_keys = new EffortKeyFilter(s, id, [this] { return isSession(); }, this);
        m_keys->install();
    }
    // Read directly rather than queued, so the typing line and the deploy are filled in before the
    // signals below make QML read them.
    readBars();
    Q_EMIT chatIdChanged();
    Q_EMIT m_composeState->draftChanged();
    Q_EMIT chatChanged();
}

void ChatViewModel::componentComplete()
{
    m_complete = true;
    // The staged images' previews are drawn from this engine's "image://staged/".
    StagedImageProvider::install(qmlEngine(this));
}

bool ChatViewModel::isSession() const { return m_store && m_chatId && m_store->isClaudeSessionChat(m_chat); }

void ChatViewModel::keepDraft(const QString &text)
{
    if (!m_store || !m_chatId || isStandIn())
        return;
    m_store->mutateChatDrafts([&](QHash<qint64, QString> &d) {
        // An emptied draft removes its entry instead of keeping a blank one.
        if (text.isEmpty())
            d.remove(m_chatId);
        else
            d.insert(m_chatId, text);
    });
}

QVariant ChatViewModel::scrollTarget() const { return m_scrollTarget ? QVariant(*m_scrollTarget) : QVariant(); }

void ChatViewModel::setScrollTarget(const QVariant &id)
{
    std::optional<qint64> next;
    if (id.isValid() && !id.isNull())
        next = id.toLongLong();
    // An unchanged target is not announced, so asking for the same message again has an effect
    // only after clearScrollTarget().
    if (next == m_scrollTarget)
        return;
    m_scrollTarget = next;
    Q_EMIT scrollTargetChanged();
}

bool ChatViewModel::hasMore() const { return m_store && m_store->hasMore().value(m_chatId, false); }

void ChatViewModel::scheduleBars()
{
    // Ten store signals in the same turn lead to one reading.
    if (m_barsQueued)
        return;
    m_barsQueued = true;
    // With this object as the context, Qt drops the call if the model is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before reading, so a change set off by the reading itself queues another pass
        // instead of being lost.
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
    m_header->readDeploy();
    m_bars->read();
}

void ChatViewModel::onDock()
{
    // m_wasDocked still holds the state before this signal. Only going from docked to undocked
    // counts as closing; swapping one panel for the other while one remains does not.
    const bool closed = m_wasDocked && !docked();
    m_wasDocked = docked();
    Q_EMIT dockChanged();
    // The docked panel went, however it was closed: the compose field takes the keyboard.
    if (closed && !isStandIn())
        m_composeState->requestInputFocus();
}

void ChatViewModel::onNewest()
{
    const qint64 newest = m_timeline->newestMessageId();
    // Returning before m_lastNewest moves lets opening() notice that a message came in meanwhile.
    if (!m_watchArmed) {
        return;  // the opening asks for the first unread message first
    }
    // Going from 120 to 121 marks read once, and 121 becomes the new baseline. A timeline whose
    // newest id is 0 marks nothing.
    if (newest != 0 && newest != m_lastNewest && m_store)
        m_store->markRead(m_chatId);
    m_lastNewest = newest;
}

void ChatViewModel::start()
{
    // A call made before the id is set does not use up the single start, so a later one still
    // works.
    if (m_started || !m_chatId || !m_store || isStandIn())
        return;
    m_started = true;
    opening(m_chatId);
}

QCoro::Task<> ChatViewModel::opening(qint64 chatId)
{
    // The store and this model can both be destroyed while the coroutine is suspended. These
    // guarded pointers are checked after each wait, before any member is touched.
    QPointer self = this;
    QPointer<Store> s = m_store;
    m_openingRuns = true;
    co_await s->openChat(chatId);
    if (!s)
        co_return;
    // The screen closed while the history loaded. The conversation still counts as read, through
    // the local id, since the members are gone.
    if (!self) {
        s->markRead(chatId);
        co_return;
    }
    m_openingRuns = false;
    // An agent session fetches its preferences and the host's models alongside;
    // the opening neither waits for them nor looks at the outcome.
    if (s->isClaudeSessionChat(m_chat))
        s->ccSyncPrefs(chatId);
    const std::optional<qint64> unread = s->firstUnreadId(chatId);
    // The read watch starts once the first unread message is known.
    m_watchArmed = true;
    // Catches up with a message that arrived while the watch was off, for which no further signal
    // would come.
    if (m_timeline->newestMessageId() != m_lastNewest)
        onNewest();
    if (unread) {
        // Ten waits, each followed by a scroll to the row (a row not laid out yet
        // takes the next attempt).
        for (int i = 0; i < 10 && self; ++i) {
            // Ten waits of 40 ms take about 400 ms, close to the 350 ms the other branch waits
            // before the screen counts as appeared.
            co_await Timing::instance().sleep(40ms);
            if (!self)
                break;
            // Looked up anew at each attempt, because the row of a message can shift as others are
            // added.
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

// A QCoro task starts at once and runs on without being awaited, so the returned task can be
// dropped.
void ChatViewModel::focusInput() { focusing(); }

QCoro::Task<> ChatViewModel::focusing()
{
    QPointer self = this;
    // Up to six requests 80 ms apart, about half a second, as the field may not take the focus at
    // the first one. The loop ends early once it has the focus or the model is gone.
    for (int i = 0; i < 6; ++i) {
        m_composeState->requestInputFocus(true);
        co_await Timing::instance().sleep(80ms);
        if (!self || m_composeState->inputFocused())
            co_return;
    }
}

void ChatViewModel::loadOlder()
{
    if (!m_timeline || !hasMore())
        return;
    // hasMore() is the store's answer and canLoadOlder() the source list's; both must agree before
    // a page is requested.
    MessageListModel *src = m_timeline->source();
    if (src->canLoadOlder())
        src->loadOlder();
}

void ChatViewModel::sendDraft()
{
    if (m_compose)
        m_compose->send(false);
}

void ChatViewModel::editBacklog(qint64 messageId)
{
    if (!m_timeline)
        return;
    const int row = m_timeline->rowForMessage(messageId);
    if (row < 0)
        return;
    // Held in a local list because the iterator points into it until the draft has been set.
    const QList<Message> shown = m_timeline->shownMessages();
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const Message &m) { return m.id == messageId; });
    if (it == shown.end())
        return;
    m_composeState->setEditTarget(*it);
    const bool audio = it->media && it->media->kind == QLatin1String("audio");
    // A voice message is edited through its transcript, or from an empty draft when it has none.
    m_composeState->setDraft(audio ? it->transcript.value_or(QString()) : it->displayText());
    m_composeState->requestInputFocus();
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

void ChatViewModel::openSettings()
{
    if (m_store && m_chatId)
        m_store->setChatSettingsChatId(m_chatId);
}

void ChatViewModel::closeSettings()
{
    // Settings docked for another conversation are left open.
    if (m_store && m_store->chatSettingsChatId() == m_chatId)
        m_store->setChatSettingsChatId(std::nullopt);
}

QString ChatViewModel::recentDigest(int limit) const
{
    if (!m_store || !m_timeline)
        return {};
    // While the own user is unknown, the digest keeps the sender's name where it would otherwise
    // write "Moi".
    const std::optional<qint64> me = m_store->me() ? std::optional(m_store->me()->id) : std::nullopt;
    QList<Message> notes = m_timeline->shownMessages();
    return ChatDigest::recentDigest(notes, me, m_store->agentId(), limit);
}

std::optional<WebPreviewRequest> ChatViewModel::activePreview() const
{
    if (!m_store || !m_chatId)
        return std::nullopt;
    const auto &req = m_store->previewRequest();
    // The preview getters and previewShown() go through this test, so a request for another
    // conversation reads as no preview here.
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
    // An empty optional never equals an id, so this is false while no settings are open.
    return m_store && m_chatId && m_store->chatSettingsChatId() == m_chatId;
}

void ChatViewModel::closePreview()
{
    if (m_store)
        m_store->setPreviewRequest(std::nullopt);
}

void ChatViewModel::closeDocked()
{
    // With both panels open, onDock() still finds the settings docked after this step, so the
    // keyboard goes back to the compose field only once they close too.
    closePreview();
    closeSettings();
}
