// What the agent reports about a session: the marker capture of messages into
// the per-conversation agent maps, the live status, and the working state with
// the delivery state of the user's prompts and the status line derived from them.
#include "store/Store.h"

#include "models/Blanks.h"
#include "models/IDCodec.h"
#include "util/Timing.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kMinId = std::numeric_limits<qint64>::min();

const QString kWorkingFirstLine = QStringLiteral("💭 Claude is working…");

} // namespace

// --- capture ------------------------------------------------------------------------

void Store::captureAllCCMarkers(const Message &m)
{
    captureCCContext(m);
    captureCCModel(m);
    captureCCEffort(m);
    captureCCChrome(m);
    captureCCScreenshot(m);
    captureCCSeen(m);
    captureCCProcessed(m);
    captureCCAccount(m);
    const auto mark = ccOptimisticWorking().constFind(m.chatId);
    if (!(me() && m.senderId == me()->id) && mark != ccOptimisticWorking().constEnd()) {
        // A message the conversation already had before the prompt (read again, or read
        // only now by a history page or a late bootstrap) is no answer to it.
        const auto since = m_workingMarkSince.constFind(m.chatId);
        if (since != m_workingMarkSince.constEnd() && since->deadline == *mark && m.id <= since->newestId)
            return;
        m_workingMarkSince.remove(m.chatId);
        mutateCcOptimisticWorking([&](auto &w) { w.remove(m.chatId); });
        Q_EMIT ccWorkingChanged(m.chatId);
    }
}

void Store::captureCCContext(const Message &m)
{
    const auto tokens = m.ccContextTokens();
    if (!tokens || m.id <= ccContextFloor().value(m.chatId, 0))
        return;
    const CCContextStat stat{tokens->ctx, tokens->warm, tokens->fresh, tokens->create};
    const auto it = ccContextStats().constFind(m.chatId);
    if (it != ccContextStats().constEnd() && *it == stat)
        return;
    mutateCcContextStats([&](auto &s) { s.insert(m.chatId, stat); });
    saveCCContext();
}

void Store::captureCCModel(const Message &m)
{
    const auto model = m.ccModel();
    if (!model)
        return;
    if (const auto it = ccOptimisticModel().constFind(m.chatId); it != ccOptimisticModel().constEnd() && it->sinceMsgId < m.id)
        mutateCcOptimisticModel([&](auto &o) { o.remove(m.chatId); });
    const auto it = ccModels().constFind(m.chatId);
    if (it != ccModels().constEnd() && *it == *model)
        return;
    mutateCcModels([&](auto &s) { s.insert(m.chatId, *model); });
    saveCCModels();
}

void Store::captureCCEffort(const Message &m)
{
    const auto text = m.ccEffort();
    if (!text)
        return;
    const auto effort = Config::CCEffort::fromRawValue(*text);
    if (const auto it = ccOptimisticEffort().constFind(m.chatId); it != ccOptimisticEffort().constEnd() && it->sinceMsgId < m.id)
        mutateCcOptimisticEffort([&](auto &o) { o.remove(m.chatId); });
    const auto it = ccReportedEfforts().constFind(m.chatId);
    if (it != ccReportedEfforts().constEnd() && *it == effort)
        return;
    mutateCcReportedEfforts([&](auto &s) { s.insert(m.chatId, effort); });
    saveCCReportedEfforts();
}

void Store::captureCCChrome(const Message &m)
{
    if (!m.ccChromeActive() || ccChromeUsedChats().value(m.chatId))
        return;
    mutateCcChromeUsedChats([&](auto &s) { s.insert(m.chatId, true); });
    saveCCChromeUsed();
}

void Store::captureCCScreenshot(const Message &m)
{
    if (!m.ccScreenshotActive() || ccScreenshotUsedChats().value(m.chatId))
        return;
    mutateCcScreenshotUsedChats([&](auto &s) { s.insert(m.chatId, true); });
    saveCCScreenshotUsed();
}

void Store::captureCCAccount(const Message &m)
{
    const auto account = m.ccAccount();
    if (!account)
        return;
    const qint64 server = IDCodec::serverId(m.chatId);
    const auto it = serverClaudeEmail().constFind(server);
    if (it != serverClaudeEmail().constEnd() && *it == *account)
        return;
    mutateServerClaudeEmail([&](auto &e) { e.insert(server, *account); });
}

std::optional<CCContextStat> Store::ccContext(qint64 chatId) const
{
    const auto it = ccContextStats().constFind(chatId);
    if (it == ccContextStats().constEnd())
        return std::nullopt;
    return *it;
}

bool Store::ccChromeUsed(qint64 chatId) const { return ccChromeUsedChats().value(chatId, false); }
bool Store::ccScreenshotUsed(qint64 chatId) const { return ccScreenshotUsedChats().value(chatId, false); }

// --- live status ------------------------------------------------------------------------

void Store::applyLiveStatus(qint64 chatId, const std::optional<CCLiveStatus> &status, qint64 server)
{
    if (!status || status->state == std::optional<QString>(QStringLiteral("idle"))) {
        if (claudeLive().contains(chatId))
            mutateClaudeLive([&](auto &l) { l.remove(chatId); });
        return;
    }
    if (!claudeLive().contains(chatId) || claudeLive().value(chatId) != *status)
        mutateClaudeLive([&](auto &l) { l.insert(chatId, *status); });

    if (status->tok && status->tok->ctx > 0) {
        std::optional<qint64> anchor = status->msgId ? status->msgId : status->seen;
        if (anchor)
            anchor = IDCodec::encode(*anchor, server);
        if (!anchor || ccContextFloor().value(chatId, 0) < *anchor) {
            const auto &t = *status->tok;
            const CCContextStat stat{t.ctx, t.warm.value_or(0), t.fresh.value_or(0), t.create.value_or(0)};
            const auto it = ccContextStats().constFind(chatId);
            if (it == ccContextStats().constEnd() || *it != stat) {
                mutateCcContextStats([&](auto &s) { s.insert(chatId, stat); });
                saveCCContext();
            }
        }
    }
    if (status->model && !status->model->isEmpty()) {
        const auto it = ccModels().constFind(chatId);
        if (it == ccModels().constEnd() || *it != *status->model) {
            mutateCcModels([&](auto &s) { s.insert(chatId, *status->model); });
            saveCCModels();
        }
    }
    if (status->acct && !status->acct->isEmpty()) {
        const qint64 s = IDCodec::serverId(chatId);
        const auto it = serverClaudeEmail().constFind(s);
        if (it == serverClaudeEmail().constEnd() || *it != *status->acct)
            mutateServerClaudeEmail([&](auto &e) { e.insert(s, *status->acct); });
    }
    if (status->seen) {
        const qint64 seen = IDCodec::encode(*status->seen, server);
        if (seen > ccSeenHighWater().value(chatId, kMinId)) {
            mutateCcSeenHighWater([&](auto &h) { h.insert(chatId, seen); });
            saveCCSeenHighWater();
        }
    }
    if (status->msgId) {
        const qint64 working = IDCodec::encode(*status->msgId, server);
        if (!ccProcessedIds().value(chatId).contains(working)) {
            mutateCcProcessedIds([&](auto &p) { p[chatId].insert(working); });
            saveCCProcessedIds();
        }
    }
}

// --- working state ------------------------------------------------------------------------

bool Store::optimisticWorking(qint64 chatId) const
{
    const auto it = ccOptimisticWorking().constFind(chatId);
    return it != ccOptimisticWorking().constEnd() && Timing::instance().nowMs() < *it;
}

std::optional<Message> Store::currentWorkingBubble(qint64 chatId) const
{
    const auto history = messages().constFind(chatId);
    if (history != messages().constEnd() && !history->isEmpty()) {
        const qint64 meId = me() ? me()->id : kMinId;
        // From the end. The history is ascending by id, so a closing message met
        // before any bubble closes every bubble before it: the scan stops there.
        for (auto it = history->crbegin(); it != history->crend(); ++it) {
            if (it->isCCWorking())
                return *it;
            if ((!me() || it->senderId != meId) && !it->isCCControl() && it->id > 0)
                return std::nullopt;
        }
        return std::nullopt;
    }
    if (const ChatSummary *c = findChat(chatId))
        return c->lastMessage && c->lastMessage->isCCWorking() ? c->lastMessage : std::nullopt;
    return std::nullopt;
}

void Store::markOptimisticWorking(qint64 chatId, qint64 sentAt)
{
    Timing &timing = Timing::instance();
    const qint64 deadline = sentAt + timing.ccWorkingMark.count();
    // The newest real message the conversation holds now, in its loaded history or its summary.
    qint64 newest = 0;
    if (const auto history = messages().constFind(chatId); history != messages().constEnd())
        for (auto it = history->crbegin(); it != history->crend(); ++it)
            if (it->id > 0) {
                newest = it->id;
                break;
            }
    if (const ChatSummary *c = findChat(chatId); c && c->lastMessage && c->lastMessage->id > newest)
        newest = c->lastMessage->id;
    m_workingMarkSince.insert(chatId, WorkingMarkSince{deadline, newest});
    mutateCcOptimisticWorking([&](auto &w) { w.insert(chatId, deadline); });
    Q_EMIT ccWorkingChanged(chatId);
    scheduleWorkingExpiry(chatId, deadline);
}

void Store::scheduleWorkingExpiry(qint64 chatId, qint64 deadline)
{
    // At the deadline the working state ends with no event of its own: the expired
    // mark is dropped and the views are told. A later prompt or a reply that replaced
    // or removed the mark before then has told them itself.
    Timing &timing = Timing::instance();
    timing.singleShot(Timing::ms(std::max<qint64>(0, deadline - timing.nowMs())), this, [this, chatId, deadline] {
        if (ccOptimisticWorking().value(chatId, 0) != deadline)
            return;
        if (Timing::instance().nowMs() < deadline) {  // a real timer may fire a little early
            scheduleWorkingExpiry(chatId, deadline);
            return;
        }
        m_workingMarkSince.remove(chatId);
        mutateCcOptimisticWorking([&](auto &w) { w.remove(chatId); });
        Q_EMIT ccWorkingChanged(chatId);
    });
}

bool Store::ccWorking(qint64 chatId) const
{
    return currentWorkingBubble(chatId).has_value() || optimisticWorking(chatId);
}

std::optional<qint64> Store::ccProcessingMsgId(qint64 chatId) const
{
    const auto bubble = currentWorkingBubble(chatId);
    return bubble ? bubble->ccWorkingMsgId() : std::nullopt;
}

bool Store::ccChromeActive(qint64 chatId) const
{
    const auto bubble = currentWorkingBubble(chatId);
    return bubble && bubble->ccChromeActive();
}

bool Store::ccScreenshotActive(qint64 chatId) const
{
    const auto bubble = currentWorkingBubble(chatId);
    return bubble && bubble->ccScreenshotActive();
}

std::optional<qint64> Store::ccSeenMsgId(qint64 chatId) const
{
    const auto bubble = currentWorkingBubble(chatId);
    return bubble ? bubble->ccSeenMsgId() : std::nullopt;
}

std::optional<QString> Store::ccStatus(const Message &m) const
{
    static const QString processing = QStringLiteral("processing");
    static const QString done = QStringLiteral("done");
    static const QString pending = QStringLiteral("pending");
    if (!me() || m.senderId != me()->id || m.id <= 0)
        return std::nullopt;
    const ChatSummary *summary = findChat(m.chatId);
    if (!summary || !isClaudeSessionChat(*summary))
        return std::nullopt;
    const auto bubble = currentWorkingBubble(m.chatId);
    const auto p = bubble ? bubble->ccWorkingMsgId() : std::nullopt;
    if (p && *p == m.id)
        return processing;
    if (m.id <= ccSeenHighWater().value(m.chatId, kMinId))
        return done;
    if (ccProcessedIds().value(m.chatId).contains(m.id))
        return done;
    if (const auto s = bubble ? bubble->ccSeenMsgId() : std::nullopt)
        return m.id <= *s ? done : pending;
    if (p)
        return m.id < *p ? done : pending;

    const QList<Message> history = messages().value(m.chatId);
    const qint64 meId = me()->id;
    // The latest reply, from the end; the prompts since it lie after it in the list.
    qint64 r = kMinId;
    auto since = history.crbegin();
    for (; since != history.crend(); ++since)
        if (since->senderId != meId && !since->isCCControl() && !since->isCCWorking()) {
            r = since->id;
            break;
        }
    if (m.id < r)
        return done;
    if (!(bubble || optimisticWorking(m.chatId)))
        return std::nullopt;
    qint64 oldest = std::numeric_limits<qint64>::max();
    for (auto it = history.crbegin(); it != since; ++it)
        if (it->senderId == meId && it->id > 0 && it->id > r)
            oldest = std::min(oldest, it->id);
    return oldest == m.id ? processing : pending;
}

QList<Message> Store::backloggedMessages(qint64 chatId) const
{
    // The prompts for which ccStatus says "pending", found without asking it per
    // message: what it reads besides the message (the working bubble, the marks,
    // the latest reply) is read once, and only the prompts above the mark that
    // settles the older ones are visited.
    QList<Message> out;
    if (!me())
        return out;
    const ChatSummary *summary = findChat(chatId);
    const auto history = messages().constFind(chatId);
    if (!summary || !isClaudeSessionChat(*summary) || history == messages().constEnd())
        return out;
    const auto bubble = currentWorkingBubble(chatId);
    if (!bubble && !optimisticWorking(chatId))
        return out;  // nothing waits while the agent is idle
    const qint64 meId = me()->id;
    const qint64 high = ccSeenHighWater().value(chatId, kMinId);
    const QSet<qint64> processed = ccProcessedIds().value(chatId);
    const std::optional<qint64> working = bubble ? bubble->ccWorkingMsgId() : std::nullopt;
    const std::optional<qint64> seen = bubble ? bubble->ccSeenMsgId() : std::nullopt;
    // Without either mark the oldest prompt since the latest reply is the one at work.
    qint64 above = kMinId;
    qint64 oldest = std::numeric_limits<qint64>::max();
    if (seen) {
        above = *seen;
    } else if (working) {
        above = *working;
    } else {
        auto since = history->crbegin();
        for (; since != history->crend(); ++since)
            if (since->senderId != meId && !since->isCCControl() && !since->isCCWorking()) {
                above = since->id;
                break;
            }
        for (auto it = history->crbegin(); it != since; ++it)
            if (it->senderId == meId && it->id > 0 && it->id > above)
                oldest = std::min(oldest, it->id);
    }
    // Sent messages ascend by id, unsent copies come after them.
    auto it = std::partition_point(history->cbegin(), history->cend(),
                                   [&](const Message &m) { return m.id > 0 && m.id <= above; });
    for (; it != history->cend(); ++it) {
        const Message &m = *it;
        if (m.senderId != meId || m.id <= 0 || m.id <= above || m.id == working || m.id <= high
            || processed.contains(m.id) || (!seen && !working && m.id == oldest))
            continue;
        out.append(m);
    }
    std::sort(out.begin(), out.end(), [](const Message &a, const Message &b) { return a.id < b.id; });
    return out;
}

std::optional<QString> Store::ccStatusText(qint64 chatId) const
{
    // The working bubble that counts for the working state: with a loaded history its
    // newest unclosed one, else the summary's last message. The summary's last message
    // alone misses a bubble that is not last there (a prompt stamped later by a clock
    // ahead of the server's, a bubble that came before the send's reply) and keeps a
    // closed one.
    const auto bubble = currentWorkingBubble(chatId);
    return bubble ? std::optional<QString>(bubble->text) : std::nullopt;
}

const ChatSummary *Store::findChat(qint64 chatId) const
{
    const qsizetype at = chatRow(chatId);
    return at < 0 ? nullptr : &chats()[at];
}

qsizetype Store::chatRow(qint64 chatId) const
{
    // A position index over `chats`, checked on every hit. A conversation moving to its
    // new place shifts the others by one, so a stale entry is looked for next to where
    // it was, then in the packed ids.
    const ChatList &list = chats();
    if (const auto it = m_chatIndex.find(chatId); it != m_chatIndex.end()) {
        for (const qsizetype at : {*it, *it + 1, *it - 1}) {
            if (at >= 0 && at < list.size() && list[at].id == chatId) {
                *it = at;
                return at;
            }
        }
    }
    // A miss is read again from fresh ids, so an out-of-step copy costs time, never a
    // conversation.
    for (bool fresh = false;; fresh = true) {
        if (fresh || !m_chatIdsValid || m_chatIds.size() != list.size()) {
            m_chatIds.resize(list.size());
            for (qsizetype i = 0; i < list.size(); ++i)
                m_chatIds[i] = list[i].id;
            m_chatIdsValid = fresh = true;
        }
        const auto found = std::find(m_chatIds.cbegin(), m_chatIds.cend(), chatId);
        const qsizetype at = found - m_chatIds.cbegin();
        if (found != m_chatIds.cend() && list[at].id == chatId) {
            m_chatIndex.insert(chatId, at);
            return at;
        }
        if (fresh) {
            m_chatIndex.remove(chatId);
            return -1;
        }
    }
}

std::optional<QString> Store::ccStatusLine(qint64 chatId) const
{
    const auto text = ccStatusText(chatId);
    if (!text)
        return std::nullopt;
    QString last;
    for (QStringView piece : QStringView(*text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        piece = trimBlanks(piece);
        if (piece.isEmpty() || piece == kWorkingFirstLine || Message::isMarkerLine(piece))
            continue;
        last = piece.toString();
    }
    return last.isEmpty() ? QStringLiteral("Claude is working…") : last;
}

QString Store::ccStatusLineText(qint64 chatId) const
{
    return ccStatusLine(chatId).value_or(QString());
}

QString Store::ccStatusOf(qint64 chatId, qint64 messageId) const
{
    const auto history = messages().constFind(chatId);
    if (messageId <= 0 || history == messages().constEnd())
        return {};  // an unsent copy has no state
    // Sent messages run ascending by id, unsent copies after them.
    const auto it = std::partition_point(history->cbegin(), history->cend(),
                                         [&](const Message &m) { return m.id > 0 && m.id < messageId; });
    return it != history->cend() && it->id == messageId ? ccStatus(*it).value_or(QString()) : QString();
}

int Store::backlogCount(qint64 chatId) const
{
    // A prompt can wait only while the agent works (a bubble names what it has
    // seen, or the optimistic mark holds): otherwise no history walk is needed.
    return ccWorking(chatId) ? int(backloggedMessages(chatId).size()) : 0;
}
