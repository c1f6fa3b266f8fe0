/*
 * Keeps a snapshot of one chat's agent state for the bars around the conversation, and passes the
 * user's choices back to the store. read() pulls the values from the store, compares them with the
 * snapshot and signals only on a difference; the context, build and backlog getters then answer
 * from that snapshot. The model and effort getters ask the store on each call instead, so attach()
 * ties them to the store's own signals. A single shot covers the one change that comes from time
 * passing alone.
 */
#include "chat/AgentBarsState.h"

#include "chat/ChatBars.h"
#include "chat/ChatDigest.h"
#include "chat/ChatViewModel.h"
#include "store/Store.h"
#include "util/Localization.h"
#include "util/Timing.h"

#include <QCoreApplication>

AgentBarsState::AgentBarsState(ChatViewModel *vm) : QObject(vm), m_vm(vm) {}

// Call this once, when the view model has its store: without one nothing is connected, and a
// second call would double each notification.
void AgentBarsState::attach()
{
    Store *s = m_vm->store();
    if (!s)
        return;
    // Looked-up texts follow the chosen language.
    connect(s, &StoreState::languageChanged, this, &AgentBarsState::prefsChanged);
    for (auto signal : {&StoreState::ccEffortsChanged, &StoreState::ccModelChoiceChanged,
                        &StoreState::availableModelsChanged, &StoreState::ccOptimisticModelChanged,
                        &StoreState::ccOptimisticEffortChanged, &StoreState::ccModelsChanged,
                        &StoreState::ccReportedEffortsChanged})
        connect(s, signal, this, &AgentBarsState::prefsChanged);
}

void AgentBarsState::read()
{
    Store *s = m_vm->store();
    if (!s)
        return;
    const qint64 chatId = m_vm->chatId();
    // Whether this is an agent session follows the record, the own user, the agent
    // and the bot lists; the bars that depend on it are read again with it.
    const bool session = m_vm->isSession();
    // Compared before the member is overwritten, because the turn has to be acted on further down.
    const bool sessionTurned = session != m_session;
    m_session = session;
    const bool working = s->ccWorking(chatId);
    const auto ctxStat = s->ccContext(chatId);
    // A missing record and a reported 0 both give 0 here; m_hasContext keeps them apart in the
    // comparison below.
    const qint64 ctx = ctxStat ? ctxStat->ctx : 0;
    std::optional<BuildStatus> build;
    if (auto it = s->builds().constFind(chatId); it != s->builds().constEnd())
        build = *it;
    // The status bar and the queued bar show whenever there is something to show.
    QString status;
    if (working)
        status = s->ccStatusLine(chatId).value_or(QStringLiteral("Claude is working…"));
    const QList<Message> backlog = s->backloggedMessages(chatId);
    // A requested stop counts as done at the first read that finds the agent no longer working.
    const bool stopDone = m_stopRequested && !working;
    const qint64 activity = session ? s->userActivityAt(m_vm->chat()) : 0;
    // Activity is not part of the comparison below, so it is signalled here. At this point the
    // other members still hold the previous read's values, and a second changed() may follow in
    // the same read.
    if (activity != m_activity) {
        // The idle bar's hour runs from the newest activity.
        m_activity = activity;
        armIdleTimer();
        Q_EMIT changed();
    }
    if (sessionTurned) {
        armIdleTimer();
        Q_EMIT sessionChanged();
    }
    // A turned session or a finished stop must get past this return even when the displayed values
    // are equal.
    if (working == m_working && ctx == m_ctx && build == m_build && status == m_statusLine && backlog == m_backlog
        && !stopDone && m_hasContext == ctxStat.has_value() && !sessionTurned)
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
    // Armed again because the timer depends on m_ctx, which was still the old value at the calls
    // above.
    armIdleTimer();
    Q_EMIT changed();
}

void AgentBarsState::armIdleTimer()
{
    // The idle bar comes in an hour after the user's last activity with no other event.
    delete m_idleTimer;
    m_idleTimer = nullptr;
    // No timer is needed when the bar could not show: it was dismissed, the context is empty, or
    // this is no agent session.
    if (!m_vm->store() || m_idleResetDismissed || m_ctx < 1 || !isSession())
        return;
    const qint64 last = m_activity;
    // For example, with activity at 10,000,000 ms and the clock at 12,400,000, 1,200,000 ms (20
    // minutes) remain. At zero or less the hour is already over, and showIdleReset() sees that
    // from the clock.
    const qint64 due = last + 3600000 - Timing::instance().nowMs();
    if (last < 1 || due <= 0)
        return;
    // A fresh context object for each arming; the next arming deletes it.
    m_idleTimer = new QObject(this);
    Timing::instance().singleShot(Timing::ms(due), m_idleTimer, [this] { Q_EMIT changed(); });
}

QString AgentBarsState::contextText() const { return ChatBars::fmtTokens(m_ctx); }
int AgentBarsState::contextPercent() const { return ChatBars::contextPercent(m_ctx); }
double AgentBarsState::contextFraction() const { return ChatBars::contextFraction(m_ctx); }
QColor AgentBarsState::contextColor() const { return ChatBars::ccContextColor(ChatBars::contextFraction(m_ctx)); }
QString AgentBarsState::buildLine() const { return m_build ? ChatBars::buildBarLine(*m_build) : QString(); }
QString AgentBarsState::buildSymbol() const { return m_build ? ChatBars::buildBarSymbol(*m_build) : QString(); }
// -1 stands for no build or a build without a percentage, which keeps both apart from a real 0.
int AgentBarsState::buildPercent() const { return m_build && m_build->percent ? int(*m_build->percent) : -1; }

QVariant AgentBarsState::firstBacklogId() const
{
    // An invalid QVariant, not an id of 0, says that the backlog is empty.
    return m_backlog.isEmpty() ? QVariant() : QVariant(m_backlog.first().id);
}

bool AgentBarsState::showIdleReset() const
{
    if (!m_vm->store() || !isSession())
        return false;
    // Judged against the current time on each call, so the timer only has to emit changed() for
    // the bar to appear.
    return ChatDigest::showIdleReset(m_idleResetDismissed, m_ctx, m_activity, Timing::instance().nowMs());
}

void AgentBarsState::setIdleResetDismissed(bool on)
{
    if (on == m_idleResetDismissed)
        return;
    m_idleResetDismissed = on;
    Q_EMIT changed();
}

void AgentBarsState::stop()
{
    Store *s = m_vm->store();
    if (!s || m_stopRequested)
        return;
    // Set before the store is called, so a repeated press is ignored and a read set off by that
    // call already finds the request. read() clears it.
    m_stopRequested = true;
    Q_EMIT stopRequestedChanged();
    s->ccStopSession(m_vm->chatId());
}

void AgentBarsState::resetContext(bool keepDigest)
{
    // The bar is dismissed first, even if there is no store to clear.
    setIdleResetDismissed(true);
    Store *s = m_vm->store();
    if (!s)
        return;
    std::optional<QString> seed;
    // The digest is taken before the context is cleared; without keepDigest the seed stays nullopt
    // rather than an empty text.
    if (keepDigest)
        seed = m_vm->recentDigest(50);
    s->ccClearContext(m_vm->chatId(), seed);
}

// --- the model and effort menu ---------------------------------------------------------------

QString AgentBarsState::badgeModel() const
{
    const Store *s = m_vm->store();
    return s ? s->ccBadgeModelId(m_vm->chatId()) : QString();
}

QString AgentBarsState::badgeEffort() const
{
    const Store *s = m_vm->store();
    return s ? s->ccBadgeEffort(m_vm->chatId()).rawValue() : Config::CCEffort().rawValue();
}

QString AgentBarsState::selectedModelName() const
{
    const Store *s = m_vm->store();
    if (!s)
        return {};
    const QString choice = s->ccModelChoice(m_vm->chatId());
    return ChatBars::ccSelectedModelName(choice, s->modelPickerOptions(choice), s->defaultModelName());
}

QString AgentBarsState::modelMenuTitle() const
{
    // Both markers are filled by one arg() call, so a percent marker inside a model name is not
    // substituted again.
    return QCoreApplication::translate("ChatView", "%1 · %2").arg(L(QStringLiteral("Model")), selectedModelName());
}

QString AgentBarsState::effortMenuTitle() const
{
    const Store *s = m_vm->store();
    const Config::CCEffort effort = s ? s->ccEffort(m_vm->chatId()) : Config::CCEffort();
    return QCoreApplication::translate("ChatView", "%1 · %2").arg(L(QStringLiteral("Effort")), effort.label());
}

QString AgentBarsState::effortIcon() const
{
    const Store *s = m_vm->store();
    return (s ? s->ccEffort(m_vm->chatId()) : Config::CCEffort()).icon();
}

QVariantList AgentBarsState::modelItems() const { return ChatBars::modelItems(m_vm->store(), m_vm->chatId()); }

QVariantList AgentBarsState::effortItems() const { return ChatBars::effortItems(m_vm->store(), m_vm->chatId()); }

void AgentBarsState::chooseModel(const QString &modelId)
{
    // A chat id of 0 means no chat, and the choice is dropped.
    if (Store *s = m_vm->store(); s && m_vm->chatId())
        s->updateCCModel(m_vm->chatId(), modelId);
}

void AgentBarsState::chooseEffort(const QString &effort)
{
    if (Store *s = m_vm->store(); s && m_vm->chatId())
        s->updateCCEffort(m_vm->chatId(), Config::CCEffort::fromRawValue(effort));
}
