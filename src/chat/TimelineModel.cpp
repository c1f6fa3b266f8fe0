/*
 * Presents a conversation's messages as list rows with day separators and keeps them in step with
 * a source model. A source change leads to refreshRange, which rebuilds a small window where the
 * order allows it, or to refresh, which rebuilds the whole list. Both get the wanted rows from
 * build and let apply turn the difference into row signals. Bubble values are made when a row is
 * first read, cached by message id in m_info, and updated later by the queued refreshDerived after
 * markDirty. Rows hold source indexes, which shiftSource corrects after an insert or removal
 * before rows are rebuilt.
 */
#include "chat/TimelineModel.h"

#include "store/MessageListModel.h"
#include "store/Store.h"
#include "util/Format.h"
#include "util/SystemNotes.h"
#include "util/Timing.h"
#include "util/Util.h"

#include "Theme.h"

#include <QTimeZone>

#include <algorithm>
#include <utility>

// Returns null when the chat is not in the store's list. The constructor and its handlers copy the
// result into m_chat at once instead of keeping the pointer.
const ChatSummary *findChatIn(const Store &store, qint64 chatId)
{
    for (const ChatSummary &c : store.chats())
        if (c.id == chatId)
            return &c;
    return nullptr;
}

namespace {

// Accepts null, so the result of messageAt can be passed straight in. Hidden messages still take
// up source indexes, which is why a row number and its source index can differ.
bool isShown(const Message *m) { return m && !m->isCCControl() && !m->isCCWorking(); }

// Confirmed ids ascend; unsent copies come after them, -1 before -2.
qint64 orderOf(qint64 id) { return id >= 0 ? id : (qint64(1) << 62) - id; }

} // namespace

TimelineModel::TimelineModel(Store *store, qint64 chatId, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_source(new MessageListModel(store, this)), m_chatId(chatId),
      m_prompts([this](qint64 id) { return loadedMessage(id); })
{
    if (const ChatSummary *c = findChatIn(*store, chatId))
        m_chat = *c;
    m_mine = palette(true);
    m_others = palette(false);
    // Set before the handlers are connected, so nothing emitted here reaches them. The first build
    // is the resetRows call at the end of the constructor.
    m_source->setChatId(chatId);
    // Inserts, removes and changes touch their own rows and the neighbours they
    // decide; moves and layout changes rebuild the whole order.
    connect(m_source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        // For an insert at 3 to 5, rows that pointed at source index 3 or later move up by three.
        // Only then do the stored indexes match the source that refreshRange reads.
        shiftSource(first, last - first + 1);
        refreshRange(first, last);
    });
    // The ids can be read only while the messages are still there. The lowest sent id is kept for
    // rowsRemoved, where refreshRange uses it to decide whether quotes may have changed.
    connect(m_source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        m_removedLow = std::numeric_limits<qint64>::max();
        for (int i = first; i <= last; ++i)
            if (const qint64 id = m_source->idAt(i); id > 0)
                m_removedLow = std::min(m_removedLow, id);
    });
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        // After removing 3 to 5, the row at index 6 becomes 3. The range passed on is empty, as
        // last is first - 1, and the exchange resets the noted id for the next removal.
        shiftSource(last + 1, -(last - first + 1));
        refreshRange(first, first - 1, false, std::exchange(m_removedLow, std::numeric_limits<qint64>::max()));
    });
    connect(m_source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &tl, const QModelIndex &br) { refreshRange(tl.row(), br.row(), true); });
    connect(m_source, &QAbstractItemModel::rowsMoved, this, [this] { refresh(false); });
    connect(m_source, &QAbstractItemModel::layoutChanged, this, [this] { refresh(false); });
    // A reset of the source is passed on as one.
    connect(m_source, &QAbstractItemModel::modelReset, this, &TimelineModel::resetRows);
    // Who counts as a person, a bot or me decides sender lines, sides and the
    // bubbles' values: a change of either rebuilds. Other conversations' changes
    // leave the rows alone.
    auto members = [this] {
        if (!m_store)
            return;
        const ChatSummary *c = findChatIn(*m_store, m_chatId);
        if (!c)
            return;
        const bool same = c->members == m_chat.members && c->kind == m_chat.kind;
        // Stored even when members and kind are the same, because refreshRange later hands this
        // copy to the store to ask whether the chat is an agent session.
        m_chat = *c;
        if (!same)
            refresh(true);
    };
    auto everyone = [this] {
        if (!m_store)
            return;
        if (const ChatSummary *c = findChatIn(*m_store, m_chatId))
            m_chat = *c;
        refresh(true);
    };
    connect(store, &StoreState::chatsChanged, this, members);
    connect(store, &StoreState::meChanged, this, everyone);
    connect(store, &StoreState::botIdsChanged, this, everyone);
    connect(store, &StoreState::extraBotIdsChanged, this, everyone);
    connect(store, &StoreState::agentIdChanged, this, everyone);
    // The agent state and read marks of the user's prompts, and the colours of text.
    auto agent = [this] { markDirty(AgentDirty); };
    connect(store, &StoreState::readsChanged, this, agent);
    connect(store, &StoreState::ccSeenHighWaterChanged, this, agent);
    connect(store, &StoreState::ccProcessedIdsChanged, this, agent);
    connect(store, &StoreState::ccOptimisticWorkingChanged, this, agent);
    connect(store, &Store::ccWorkingChanged, this, [this](qint64 chatId) {
        if (chatId == m_chatId)
            markDirty(AgentDirty);
    });
    auto style = [this] { markDirty(StyleDirty); };
    connect(Theme::instance(), &Theme::accentColorChanged, this, style);
    connect(Theme::instance(), &Theme::schemeChanged, this, style);
    resetRows();
    scheduleMidnight();
}

TimelineModel::~TimelineModel() = default;

// Starts over with empty caches, so bubble values are made again as rows are read. m_showsSenders
// has to be set before build, which uses it for the sender lines. m_expanded is not cleared, so
// rows that were opened stay open across a reset.
void TimelineModel::resetRows()
{
    beginResetModel();
    m_showsSenders = computeShowsSenders();
    m_labelUses.clear();
    m_info.clear();
    m_heldOrder.clear();
    m_heldAt.clear();
    m_blocksLetGo.clear();
    m_prompts.clearPrompts();
    m_maxAnsweringId = std::numeric_limits<qint64>::min();
    m_rows = build(0, m_source->rowCount(), nullptr, &m_labelUses);
    for (const Row &r : std::as_const(m_rows))
        learnRow(r);
    checkOrder();
    endResetModel();
    updateNewest();
    Q_EMIT rowsSettled();
}

// Lists the roles whose values differ, so a view updates just those. A field added to BubbleInfo
// needs a line here as well: refreshDerived drops the new values when this list comes back empty.
QList<int> TimelineModel::infoRoles(const BubbleInfo &x, const BubbleInfo &y)
{
    QList<int> roles;
    auto check = [&](bool differs, int role) {
        if (differs)
            roles << role;
    };
    check(x.isAgent != y.isAgent, IsAgentRole);
    check(x.isBot != y.isBot, IsBotRole);
    check(x.displayName != y.displayName, DisplayNameRole);
    check(x.isMediaMessage != y.isMediaMessage, IsMediaMessageRole);
    check(x.mediaOnly != y.mediaOnly, MediaOnlyRole);
    check(x.messageHasLink != y.messageHasLink, MessageHasLinkRole);
    check(x.hasCopyableText != y.hasCopyableText, HasCopyableTextRole);
    check(x.copyableText != y.copyableText, CopyableTextRole);
    check(x.bubbleMaxWidth != y.bubbleMaxWidth, BubbleMaxWidthRole);
    check(x.bodyHasTable != y.bodyHasTable, BodyHasTableRole);
    check(x.inlineTime != y.inlineTime, InlineTimeRole);
    check(x.answeredId != y.answeredId, AnsweredIdRole);
    check(x.answeredText != y.answeredText, AnsweredTextRole);
    check(x.emojiOnly != y.emojiOnly, EmojiOnlyRole);
    check(x.singleTextBlock != y.singleTextBlock, SingleTextBlockRole);
    check(x.blocks != y.blocks, BlocksRole);
    check(x.media != y.media, MediaRole);
    check(x.album != y.album, AlbumRole);
    check(x.ccStatus != y.ccStatus, CcStatusRole);
    check(x.readByOthers != y.readByOthers, ReadByOthersRole);
    check(x.priority != y.priority, PriorityRole);
    return roles;
}

// Own messages use fixed white tones, with an alpha of 217 for code (0.85 * 255 = 216.75,
// rounded). Only the other palette takes its colours from the theme.
StylePalette TimelineModel::palette(bool mine) const
{
    const Theme *theme = Theme::instance();
    StylePalette p;
    if (mine) {
        p.mention = QColor(Qt::white);
        p.code = QColor(255, 255, 255, qRound(0.85 * 255));
        p.link = QColor(Qt::white);
    } else {
        p.mention = theme->accentColor();
        p.code = theme->secondaryText();
        p.link = theme->accentColor();
    }
    return p;
}

// Gives an empty value for separators, notes and rows whose message is gone. The agent state is a
// separate step on top of derive, which lets refreshDerived redo it alone without styling the text
// again.
BubbleInfo TimelineModel::makeInfo(const Row &r) const
{
    const Message *m = messageOf(r);
    if (!m_store || r.kind != Row::Msg || !m)
        return {};
    BubbleInfo info = Bubble::derive(*m_store, *m, m_prompts, m_mine, m_others, r.isMine);
    Bubble::agentState(*m_store, *m, r.isMine, info);
    return info;
}

// Fills the cache on first read, although the method is const. The returned reference points into
// the hash, so it should not be kept across a call that may insert another entry.
const BubbleInfo &TimelineModel::infoOf(const Row &r) const
{
    static const BubbleInfo none;
    if (r.kind != Row::Msg)
        return none;
    auto it = m_info.find(r.id);
    if (it == m_info.end()) {
        const Message *m = messageOf(r);
        if (!m)
            return none;  // a row whose message just went: it goes with this change
        it = m_info.insert(r.id, makeInfo(r));
        holdBlocks(r.id);
    }
    return *it;
}

QVariantList TimelineModel::blocksOf(const Row &r) const
{
    const BubbleInfo &info = infoOf(r);
    // A separator or note shares its id with a message but has no blocks.
    if (r.kind != Row::Msg || !m_blocksLetGo.contains(r.id))
        return info.blocks;
    // Reached when the row's other values are cached but its blocks were dropped to stay within
    // the limit. Just the blocks are styled again; the rest of the cached entry stays as it is.
    const Message *m = messageOf(r);
    if (!m)
        return {};
    BubbleInfo &held = m_info[r.id];
    held.blocks = Bubble::styledBlocks(m->displayText(), r.isMine, r.isMine ? m_mine : m_others, nullptr);
    m_blocksLetGo.remove(r.id);
    holdBlocks(r.id);
    return held.blocks;
}

// Limits how many rows keep their styled blocks, dropping the least recently held first. Each hold
// gets a new number, and m_heldAt knows the latest one per id, so older entries in m_heldOrder are
// recognised as stale. With room for two, holding 7, 9, 7 and 4 leaves 7 with number 3: the trim
// skips the entry (7, 1), then takes the blocks of 9.
void TimelineModel::holdBlocks(qint64 id) const
{
    m_blocksLetGo.remove(id);
    const auto it = m_info.constFind(id);
    if (it == m_info.cend() || it->blocks.isEmpty())
        return;
    m_heldAt.insert(id, ++m_holds);
    m_heldOrder.append({id, m_holds});
    while (m_heldAt.size() > kHeldBlocks && !m_heldOrder.isEmpty()) {
        const auto [old, hold] = m_heldOrder.takeFirst();
        const auto at = m_heldAt.constFind(old);
        if (at == m_heldAt.cend() || *at != hold)
            continue;  // held again later, or forgotten
        m_heldAt.erase(at);
        if (auto info = m_info.find(old); info != m_info.end()) {
            // Only the blocks go. The mark in m_blocksLetGo tells blocksOf that the empty list
            // means "dropped", not "has none".
            info->blocks = QVariantList();
            m_blocksLetGo.insert(old);
        }
    }
    // Holds of rows held again or forgotten pile up in the order: dropped now and then.
    if (m_heldOrder.size() > 4 * kHeldBlocks)
        m_heldOrder.removeIf([this](const std::pair<qint64, quint64> &h) { return m_heldAt.value(h.first) != h.second; });
}

// The id's entries in m_heldOrder stay behind. holdBlocks passes over them later, since m_heldAt
// no longer holds their number.
void TimelineModel::forgetInfo(qint64 id) const
{
    m_info.remove(id);
    m_heldAt.remove(id);
    m_blocksLetGo.remove(id);
}

const Message *TimelineModel::messageOf(const Row &r) const
{
    if (m_source->idAt(r.src) == r.id)
        return m_source->messageAt(r.src);
    // Read while a change of the source is being passed on: found by id.
    return loadedMessage(r.id);
}

// A label is numbered from its second use, so that repeated separators have distinct keys: label X
// gives "d-X", then "d-X#2".
QString TimelineModel::keyOf(const Row &r)
{
    if (r.kind == Row::Day)
        return QStringLiteral("d-") + r.dayLabel + (r.dayUse > 1 ? QStringLiteral("#%1").arg(r.dayUse) : QString());
    return QStringLiteral("m-") + QString::number(r.id);
}

// Has to agree with keyOf and KeySet on what makes two rows the same. A note and a message with
// one id match, so a change between the two kinds updates the row in place.
bool TimelineModel::sameKey(const Row &a, const Row &b)
{
    if ((a.kind == Row::Day) != (b.kind == Row::Day))
        return false;
    return a.kind == Row::Day ? a.dayUse == b.dayUse && a.dayLabel == b.dayLabel : a.id == b.id;
}

void TimelineModel::shiftSource(int at, int count)
{
    // The rows follow the source's order, so those at or after `at` are one run at the end.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), at, [](const Row &r, int s) { return r.src < s; });
    for (; it != m_rows.end(); ++it)
        it->src += count;
}

const Message *TimelineModel::loadedMessage(qint64 id) const
{
    // Sent messages ascend by id in the source, unsent copies after them.
    int lo = 0, hi = m_source->rowCount();
    // With ids 3, 5 and 9, a search for 5 tests 5, then 3, and ends at index 1. An unsent id is
    // negative, so the test below fails at every step, lo ends at 0 and the scan further down does
    // the finding.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const qint64 at = m_source->idAt(mid);
        if (at > 0 && at < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (m_source->idAt(lo) == id)
        return m_source->messageAt(lo);
    // Out of order: the first with that id, as a search in list order finds it.
    for (int i = 0; i < m_source->rowCount(); ++i)
        if (m_source->idAt(i) == id)
            return m_source->messageAt(i);
    return nullptr;
}

// Collects reasons for an update and queues one pass for them, so a burst of store signals costs a
// single walk over the cached rows. The palettes change at once, because a row read for the first
// time before that pass must already get the new colours.
void TimelineModel::markDirty(int what)
{
    if (what & StyleDirty) {
        m_mine = palette(true);
        m_others = palette(false);
    }
    if (m_info.isEmpty()) {
        m_dirty = 0;  // no row has been read: each is made current when it is
        return;
    }
    m_dirty |= what;
    if (m_derivedQueued)
        return;
    m_derivedQueued = true;
    // Having this model as the context means that the queued call is dropped if the model is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_derivedQueued = false;
            refreshDerived();
        },
        Qt::QueuedConnection);
}

void TimelineModel::refreshDerived()
{
    // Taken and cleared before the work starts. A mark made by a handler of dataChanged below then
    // queues a pass of its own instead of being wiped at the end.
    const int dirty = m_dirty;
    m_dirty = 0;
    if (!m_store || !dirty)
        return;
    // A copy of the keys, because the loop removes entries, and a view that reads rows in answer
    // to dataChanged may add some.
    const QList<qint64> ids = m_info.keys();
    for (const qint64 id : ids) {
        const int row = rowForMessage(id);
        const Message *m = row >= 0 ? messageOf(m_rows.at(row)) : nullptr;
        if (!m) {
            forgetInfo(id);
            continue;
        }
        const Row &r = m_rows.at(row);
        BubbleInfo next;
        // A style change makes everything anew, which covers the answers and the agent state too.
        // Otherwise only the affected parts are redone, on a copy of the cached value: the quote
        // for rows that answer a prompt, the agent state for own messages.
        if (dirty & StyleDirty) {
            next = makeInfo(r);
        } else {
            const bool answers = (dirty & AnswersDirty) && r.answersRef != 0;
            const bool agent = (dirty & AgentDirty) && r.isMine;
            if (!answers && !agent)
                continue;
            next = m_info.value(id);
            if (answers) {
                next.answeredId = Bubble::answeredPromptId(*m_store, *m, next.isBot, m_prompts);
                next.answeredText = next.answeredId ? Bubble::quoteText(*m_prompts.byId(next.answeredId)) : QString();
            }
            if (agent)
                Bubble::agentState(*m_store, *m, r.isMine, next);
        }
        BubbleInfo &have = m_info[id];
        const QList<int> roles = infoRoles(have, next);
        if (roles.isEmpty())
            continue;
        have = std::move(next);
        // The new value carries freshly styled blocks, even for a row whose blocks had been
        // dropped, so it has to be counted against the limit again.
        if (dirty & StyleDirty)
            holdBlocks(id);
        Q_EMIT dataChanged(index(row), index(row), roles);
    }
}

// Records what quotes depend on: which rows are prompts, and the highest id of a row that answers
// one. That maximum is lowered only by a full rebuild, so after a removal it may be too high and
// cost a pass that finds nothing to change.
void TimelineModel::learnRow(const Row &r)
{
    if (r.kind == Row::Day || !m_store)
        return;
    if (const Message *m = messageOf(r); m && PromptIndex::isPrompt(*m_store, *m))
        m_prompts.addPrompt(r.id);
    if (r.answersRef != 0)
        m_maxAnsweringId = std::max(m_maxAnsweringId, r.id);
}

const Message *TimelineModel::messageAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind == Row::Day)
        return nullptr;
    return messageOf(m_rows.at(row));
}

// Kept by message id, so the mark can be set while the message has no row. dropRow clears it when
// the row goes.
void TimelineModel::setExpanded(qint64 messageId, bool expanded)
{
    if (expanded == m_expanded.contains(messageId))
        return;
    if (expanded)
        m_expanded.insert(messageId);
    else
        m_expanded.remove(messageId);
    const int row = rowForMessage(messageId);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {CcExpandedRole});
}

// Counts members that are not bots. One person with two bots gives 1 and no sender lines; two
// people give 2 and turn them on.
bool TimelineModel::computeShowsSenders() const
{
    if (!m_store)
        return false;
    int people = 0;
    for (const User &u : m_chat.members)
        if (!m_store->isBotUser(u.id))
            ++people;
    return people > 1;
}

// Makes the rows for source indexes from `from` up to, but not including, `to`, without touching
// m_rows. `before` is the shown message just ahead of that window: its day and sender keep the
// first row from getting a needless separator or sender line. `labelUses` must not be null, as
// each separator counts its label there.
QList<TimelineModel::Row> TimelineModel::build(int from, int to, const Message *before,
                                               QHash<QString, int> *labelUses) const
{
    QList<Row> rows;
    if (!m_store)
        return rows;
    const std::optional<qint64> me = m_store->me() ? std::optional<qint64>(m_store->me()->id) : std::nullopt;
    // Leaves room for separators at one per twenty messages: 1000 messages reserve 1000 + 50 + 4 =
    // 1054 rows.
    rows.reserve(to - from + (to - from) / 20 + 4);
    QString lastLabel;
    qint64 lastSender = std::numeric_limits<qint64>::min();
    // Day labels by local calendar day: the label of the last day seen is kept
    // with that day's bounds, so most messages need no date arithmetic at all.
    qint64 dayStart = 0, dayEnd = 0;
    QString cachedLabel;
    auto labelOf = [&](const Message &m) {
        if (m.createdAt >= dayStart && m.createdAt < dayEnd)
            return cachedLabel;
        const QDateTime date = m.date().toLocalTime();
        const QDate day = date.date();
        // Both bounds come from the calendar instead of adding 24 hours, so a day with a clock
        // change gets its true length.
        dayStart = QDateTime(day, QTime(0, 0), date.timeZone()).toMSecsSinceEpoch();
        dayEnd = QDateTime(day.addDays(1), QTime(0, 0), date.timeZone()).toMSecsSinceEpoch();
        if (dayEnd <= dayStart || m.createdAt < dayStart || m.createdAt >= dayEnd)
            dayStart = dayEnd = m.createdAt;  // an odd zone transition: no reuse
        cachedLabel = Fmt::day(date);
        return cachedLabel;
    };
    if (before) {
        lastLabel = labelOf(*before);
        lastSender = before->senderId;
    }
    for (int i = from; i < to; ++i) {
        const Message *m = m_source->messageAt(i);
        if (!isShown(m))
            continue;
        const QString label = labelOf(*m);
        if (label != lastLabel) {
            lastLabel = label;
            // Forgetting the sender makes the first message under a separator name its sender
            // again, even when the same person wrote the one above.
            lastSender = std::numeric_limits<qint64>::min();
            const int use = ++(*labelUses)[label];
            Row day;
            day.kind = Row::Day;
            day.src = i;
            // The separator borrows the index and id of the message below it, so searches by
            // either one reach the pair together.
            day.id = m->id;
            day.dayLabel = label;
            day.dayUse = use;
            rows.append(std::move(day));
        }
        Row r;
        r.kind = m->isSystemNote() ? Row::Note : Row::Msg;
        r.src = i;
        r.id = m->id;
        r.isMine = me && m->senderId == *me;
        // Two messages from A and then one from B show the sender on the first and the third.
        r.showSender = m_showsSenders && !r.isMine && m->senderId != lastSender;
        // Zero means that the row answers nothing. A message with an explicit reply is left at
        // zero, so AnswersDirty passes skip it.
        if (r.kind == Row::Msg && !m->replyTo)
            r.answersRef = m->ccAnswersId().value_or(0);
        // Own messages and notes count here as well, so one of them between two messages from A
        // brings A's sender line back.
        lastSender = m->senderId;
        rows.append(std::move(r));
    }
    return rows;
}

// Needs rows in ascending history order. For rows 3, 5, separator of 8 and 8, order 5 gives index
// 2, the separator, and order 8 gives 4, one past the message.
qsizetype TimelineModel::firstRowAfter(qint64 order) const
{
    const auto it = std::upper_bound(m_rows.cbegin(), m_rows.cend(), order,
                                     [](qint64 o, const Row &r) { return o < orderOf(r.id); });
    return it - m_rows.cbegin();
}

// Rebuilds just the rows between the nearest shown messages around the changed source range, and
// hands over to refresh wherever the short way might give a different result. Nothing but a local
// copy is altered before the last of those exits, so refresh starts from an unchanged state.
void TimelineModel::refreshRange(int first, int last, bool contentChanged, qint64 removedLow)
{
    // Rows whose messages changed get all their values anew, whichever way they are rebuilt.
    const int changedFirst = contentChanged ? first : 0, changedLast = contentChanged ? last : -1;
    if (!m_ordered)
        return refresh(false, changedFirst, changedLast);
    // A repeated day label makes separator keys depend on the whole history.
    for (auto it = m_labelUses.cbegin(); it != m_labelUses.cend(); ++it)
        if (it.value() > 1)
            return refresh(false, changedFirst, changedLast);
    const int n = m_source->rowCount();
    // The shown message before the change decides the first row's separator and
    // sender line; the first shown message after it is rebuilt as well, and
    // everything after that stays as it is.
    int before = first - 1;
    while (before >= 0 && !isShown(m_source->messageAt(before)))
        --before;
    int after = std::max(first, last + 1);
    while (after < n && !isShown(m_source->messageAt(after)))
        ++after;
    // Say 6 is inserted at index 2 into ids 3, 5, 8. Then before is 1 (id 5), after is 3 (id 8)
    // and to is 4. The old window holds 8 with any separator it has, and build returns rows for 6
    // and 8.
    const int to = std::min(n, after + 1);
    const Message *prev = before >= 0 ? m_source->messageAt(before) : nullptr;
    const qint64 low = prev ? orderOf(prev->id) : std::numeric_limits<qint64>::min();
    const qint64 high = after < n ? orderOf(m_source->idAt(after)) : std::numeric_limits<qint64>::max();
    const qsizetype from = prev ? firstRowAfter(low) : 0;
    const qsizetype end = after < n ? firstRowAfter(high) : m_rows.size();
    if (from > end)
        return refresh(false, changedFirst, changedLast);

    // Label counts with the window's own separators taken out, which leaves the uses outside it.
    // This works on a copy, because the checks below may still give up.
    QHash<QString, int> uses = m_labelUses;
    for (qsizetype i = from; i < end; ++i)
        if (m_rows.at(i).kind == Row::Day && --uses[m_rows.at(i).dayLabel] == 0)
            uses.remove(m_rows.at(i).dayLabel);
    QHash<QString, int> windowUses;
    QList<Row> next = build(std::max(0, before + 1), to, prev, &windowUses);
    // The new rows must fit between their neighbours in history order.
    // (A separator shares the order of the message it stands before.)
    qint64 at = low;
    for (const Row &r : std::as_const(next)) {
        if (orderOf(r.id) <= at)
            return refresh(false, changedFirst, changedLast);
        if (r.kind != Row::Day)
            at = orderOf(r.id);
    }
    if (end < m_rows.size() && at >= orderOf(m_rows.at(end).id))
        return refresh(false, changedFirst, changedLast);
    // build counts labels from 1 within the window. A label that is also used outside it would
    // need a higher number, and so a different key, which only a full build can assign.
    for (auto it = windowUses.cbegin(); it != windowUses.cend(); ++it)
        if (it.value() + uses.value(it.key()) > 1)
            return refresh(false, changedFirst, changedLast);
    for (auto it = windowUses.cbegin(); it != windowUses.cend(); ++it)
        uses[it.key()] += it.value();
    m_labelUses = uses;

    // The prompts of the window (a removed row's message is gone: its id is enough).
    for (qsizetype i = from; i < end; ++i) {
        const Row &r = m_rows.at(i);
        if (r.kind != Row::Day)
            m_prompts.removePrompt(r.id);
    }
    // Has to come before apply: a view may read rows during its signals, and makeInfo looks
    // prompts up in m_prompts.
    for (const Row &r : std::as_const(next))
        learnRow(r);
    // A reply quotes only a message older than itself (shown or not): a change
    // above every reply that quotes leaves the quotes as they are.
    qint64 changedLow = removedLow;
    for (int i = first; i <= last && i < n; ++i)
        if (const Message *m = m_source->messageAt(i); m && m->id > 0)
            changedLow = std::min(changedLow, m->id);
    // If the highest answering row is 30, a change to message 40 cannot touch a quote, while the
    // removal of 12 can, so only the latter queues a pass.
    const bool answers = changedLow <= m_maxAnsweringId;
    apply(std::move(next), from, end - from, false, changedFirst, changedLast);
    updateNewest();
    int dirty = answers ? AnswersDirty : 0;
    if (m_store && m_store->isClaudeSessionChat(m_chat))
        dirty |= AgentDirty;
    if (dirty)
        markDirty(dirty);
    Q_EMIT rowsSettled();
}

// Rebuilds the whole order but still passes it on as single removes, moves, inserts and updates.
// With `remake`, cached bubble values are computed again and compared; rows in the changed range
// lose theirs and are signalled in full.
void TimelineModel::refresh(bool remake, int changedFirst, int changedLast)
{
    const bool senders = computeShowsSenders();
    const bool sendersChanged = senders != m_showsSenders;
    m_showsSenders = senders;
    QHash<QString, int> uses;
    QList<Row> next = build(0, m_source->rowCount(), nullptr, &uses);
    m_labelUses = uses;
    m_prompts.clearPrompts();
    m_maxAnsweringId = std::numeric_limits<qint64>::min();
    for (const Row &r : std::as_const(next))
        learnRow(r);
    apply(std::move(next), 0, m_rows.size(), remake, changedFirst, changedLast);
    checkOrder();
    updateNewest();
    // A remake has already recomputed the cached values, quotes and agent state included, so only
    // the other case needs the queued pass.
    if (!remake)
        markDirty(AgentDirty | AnswersDirty);
    if (sendersChanged)
        Q_EMIT showsSendersChanged();
    Q_EMIT rowsSettled();
}

// A separator's id belongs to the message below it, which may well stay, so removing one must
// leave that message's cache and expanded mark alone.
void TimelineModel::dropRow(const Row &r)
{
    if (r.kind == Row::Day)
        return;
    forgetInfo(r.id);
    m_expanded.remove(r.id);
}

void TimelineModel::updateRow(qsizetype i, Row &&want, bool remake, bool contentChanged)
{
    Row &have = m_rows[i];
    if (have.kind == Row::Day || want.kind == Row::Day) {
        // A separator keeps its key when its day's first message changes.
        have.id = want.id;
        have.src = want.src;
        return;
    }
    // The cached value is thrown away and made again on the next read. The signal names no roles,
    // which tells views that all of them may have changed.
    if (contentChanged || have.kind != want.kind) {
        forgetInfo(have.id);
        have = std::move(want);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
        return;
    }
    QList<int> roles;
    if (have.showSender != want.showSender)
        roles << ShowSenderRole;
    if (have.isMine != want.isMine)
        roles << IsMineRole;
    have.showSender = want.showSender;
    have.src = want.src;
    have.answersRef = want.answersRef;
    // Rows that were never read have nothing cached to correct; their values are made with the new
    // settings when they are needed.
    if (auto it = m_info.find(have.id); it != m_info.end() && (remake || have.isMine != want.isMine)) {
        // Set ahead of makeInfo, which takes the side and the palette from the row itself.
        have.isMine = want.isMine;
        BubbleInfo info = makeInfo(have);
        roles << infoRoles(*it, info);
        *it = std::move(info);
        holdBlocks(have.id);
    }
    have.isMine = want.isMine;
    if (!roles.isEmpty())
        Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
}

namespace {

// Row identities as a set: message ids and the few separator keys.
struct KeySet {
    QSet<qint64> ids;
    QSet<QString> days;
    void reserve(qsizetype n) { ids.reserve(n); }
    void insert(const TimelineModel::Row &r)
    {
        // The null character keeps label and number apart. Without it, "X1" with use 2 and "X"
        // with use 12 would both become "X12".
        if (r.kind == TimelineModel::Row::Day)
            days.insert(r.dayLabel + QChar(0) + QString::number(r.dayUse));
        else
            ids.insert(r.id);
    }
    bool contains(const TimelineModel::Row &r) const
    {
        return r.kind == TimelineModel::Row::Day ? days.contains(r.dayLabel + QChar(0) + QString::number(r.dayUse))
                                                  : ids.contains(r.id);
    }
};

} // namespace

// Turns the `count` rows from `from` on into `next`, with each change inside its begin and end
// calls so that views stay in step. For A B C becoming B D A, C is removed, B moves ahead of A, D
// is inserted between them, and A already stands in its place. The keys in `next` must be
// distinct.
void TimelineModel::apply(QList<Row> next, qsizetype from, qsizetype count, bool remake, int changedFirst,
                          int changedLast)
{
    auto changed = [&](const Row &r) { return r.src >= changedFirst && r.src <= changedLast; };
    // Removes first: rows whose key is gone, in runs from the end.
    KeySet nextKeys;
    nextKeys.reserve(next.size());
    for (const Row &r : std::as_const(next))
        nextKeys.insert(r);
    qsizetype end = from + count;
    // Going backwards, a removed run shifts only rows that have been looked at already, so the
    // indexes still ahead stay right.
    for (qsizetype i = end - 1; i >= from;) {
        if (nextKeys.contains(m_rows.at(i))) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > from && !nextKeys.contains(m_rows.at(first - 1)))
            --first;
        beginRemoveRows({}, int(first), int(i));
        for (qsizetype k = first; k <= i; ++k)
            dropRow(m_rows.at(k));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        end -= i - first + 1;
        i = first - 1;
    }
    // Then walk the new order: keep, move up or insert.
    KeySet present;
    present.reserve(end - from);
    for (qsizetype i = from; i < end; ++i)
        present.insert(m_rows.at(i));
    for (qsizetype k = 0; k < next.size(); ++k) {
        const qsizetype i = from + k;
        if (i < end && sameKey(m_rows.at(i), next.at(k))) {
            const bool content = changed(next.at(k));
            updateRow(i, std::move(next[k]), remake, content);
            continue;
        }
        if (present.contains(next.at(k))) {
            // Positions before i are settled and the key is known to be present, so the scan finds
            // it after i. Moving it up pushes the rows between down by one without changing the
            // span's length.
            qsizetype j = i + 1;
            while (j < end && !sameKey(m_rows.at(j), next.at(k)))
                ++j;
            beginMoveRows({}, int(j), int(j), {}, int(i));
            m_rows.move(j, i);
            endMoveRows();
            const bool content = changed(next.at(k));
            updateRow(i, std::move(next[k]), remake, content);
            continue;
        }
        // A run of new rows goes in at once, with one shift of the rows after it.
        qsizetype stop = k + 1;
        while (stop < next.size() && !present.contains(next.at(stop)))
            ++stop;
        // With k at 2 and stop at 5, three rows go in at from + 2 through from + 4.
        beginInsertRows({}, int(i), int(from + stop - 1));
        if (i == m_rows.size()) {
            for (qsizetype q = k; q < stop; ++q)
                m_rows.append(std::move(next[q]));
        } else {
            // Opens the gap with blank rows and fills them next. Views see none of these, since
            // endInsertRows has not been called yet.
            m_rows.insert(i, stop - k, Row());
            for (qsizetype q = k; q < stop; ++q)
                m_rows[from + q] = std::move(next[q]);
        }
        for (qsizetype q = k; q < stop; ++q)
            present.insert(m_rows.at(from + q));
        end += stop - k;
        endInsertRows();
        // The loop adds one, so the walk continues at `stop`.
        k = stop - 1;
    }
}

void TimelineModel::checkOrder()
{
    // A history out of id order (never sent so by the server) is still shown in its
    // own order, but searched linearly and followed by whole rebuilds.
    m_ordered = true;
    // Ids 7, 9, -1, -2 have orders 7, 9, 2^62 + 1, 2^62 + 2 and pass. Equal ids pass only as a
    // separator followed by its message, so a repeated message id also turns the fast searches
    // off.
    for (qsizetype i = 1; i < m_rows.size() && m_ordered; ++i)
        m_ordered = orderOf(m_rows.at(i - 1).id) < orderOf(m_rows.at(i).id)
            || (m_rows.at(i - 1).id == m_rows.at(i).id && m_rows.at(i - 1).kind == Row::Day);
}

void TimelineModel::scheduleMidnight()
{
    delete m_midnight;
    m_midnight = new QObject(this);
    const QDateTime now = Timing::instance().now().toLocalTime();
    const QDateTime next = QDateTime(now.date().addDays(1), QTime(0, 0), now.timeZone());
    // Aims one second past midnight: at 23:59:30 the wait is 30000 + 1000 = 31000 ms. The lower
    // limit of one second keeps the timer from firing in a tight loop.
    const qint64 wait = std::max<qint64>(1000, now.msecsTo(next) + 1000);
    Timing::instance().singleShot(Timing::ms(wait), m_midnight, [this] {
        // A day whose label text has changed gets a new key, so its separator is removed and
        // inserted again while the message rows stay.
        refresh(false);
        scheduleMidnight();
    });
}

// Notes count as messages here, and 0 stands for an empty list. Unsent copies come last, so the id
// can be negative while one is waiting.
void TimelineModel::updateNewest()
{
    qint64 newest = 0;
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i).kind != Row::Day) {
            newest = m_rows.at(i).id;
            break;
        }
    if (newest != m_newestId) {
        m_newestId = newest;
        Q_EMIT newestMessageIdChanged();
    }
}

int TimelineModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TimelineModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows.at(index.row());
    static const Message none;
    // Separators, and rows whose message is gone, read from an empty Message, so the simple roles
    // need no null checks. Roles where an empty value would mislead test `msg` and return an
    // invalid value instead.
    const Message *held = r.kind != Row::Day ? messageOf(r) : nullptr;
    const Message &m = held ? *held : none;
    const bool msg = held != nullptr;
    // Called only by the roles that need it, so reading a key or an id does not derive a whole
    // bubble.
    auto info = [&]() -> const BubbleInfo & { return infoOf(r); };
    switch (role) {
    case KindRole:
        return r.kind == Row::Day ? QStringLiteral("day") : r.kind == Row::Note ? QStringLiteral("note")
                                                                                : QStringLiteral("message");
    case KeyRole:
        return keyOf(r);
    case DayLabelRole:
        return r.dayLabel;
    case NoteTextRole:
        return r.kind == Row::Note ? LSys(m.systemNoteText()) : QString();
    case MessageIdRole:
        return r.kind != Row::Day ? QVariant(r.id) : QVariant();
    case SenderIdRole:
        return msg ? QVariant(m.senderId) : QVariant();
    case SenderNameRole:
        return m.senderName;
    case TextRole:
        return msg ? m.displayText() : QString();
    case CreatedAtRole:
        return msg ? QVariant(m.createdAt) : QVariant();
    case PendingRole:
        return m.isPending;
    case EditedRole:
        return m.editedAt.has_value();
    case HasMediaRole:
        return m.media.has_value() || (m.album && !m.album->isEmpty());
    case ReplyToIdRole:
        return m.replyTo ? QVariant(m.replyTo->id) : QVariant();
    case IsMineRole:
        return r.isMine;
    case ShowSenderRole:
        return r.showSender;
    case TimeTextRole:
        return msg ? Fmt::time(m.date()) : QString();
    case IsAgentRole:
        return info().isAgent;
    case IsBotRole:
        return info().isBot;
    case DisplayNameRole:
        return info().displayName;
    case IsMediaMessageRole:
        return info().isMediaMessage;
    case MediaOnlyRole:
        return info().mediaOnly;
    case MessageHasLinkRole:
        return info().messageHasLink;
    case HasCopyableTextRole:
        return info().hasCopyableText;
    case CopyableTextRole:
        return info().copyableText;
    case BubbleMaxWidthRole:
        return info().bubbleMaxWidth;
    case BodyHasTableRole:
        return info().bodyHasTable;
    case InlineTimeRole:
        return info().inlineTime;
    case AnsweredIdRole:
        return info().answeredId;
    case AnsweredTextRole:
        return info().answeredText;
    case EmojiOnlyRole:
        return info().emojiOnly;
    case SingleTextBlockRole:
        return info().singleTextBlock;
    case BlocksRole:
        // Does not read the cached field directly, as the row's blocks may have been dropped and
        // need styling again.
        return blocksOf(r);
    case MediaRole:
        return info().media;
    case AlbumRole:
        return info().album;
    case CcStatusRole:
        return info().ccStatus;
    case ReadByOthersRole:
        return info().readByOthers;
    case PriorityRole:
        return info().priority;
    case CcExpandedRole:
        return r.kind != Row::Day && m_expanded.contains(r.id);
    case HasTextRole:
        return !m.text.isEmpty();
    case ForwardedFromRole:
        return m.forwardedFrom ? m.forwardedFrom->senderName : QString();
    case ReplySenderRole:
        return m.replyTo ? m.replyTo->senderName : QString();
    case ReplyTextRole:
        return m.replyTo ? m.replyTo->text : QString();
    case SenderColorRole:
        return msg ? senderColor(m.senderName) : QColor();
    case AvatarUrlRole: {
        if (!msg || !m_store)
            return QUrl();
        const std::optional<QUrl> url = m_store->avatarURL(m.senderId);
        return url ? *url : QUrl();
    }
    case ChatIdRole:
        return msg ? QVariant(m.chatId) : QVariant();
    case TranscriptRole:
        return m.transcript ? QVariant(*m.transcript) : QVariant();
    default:
        return {};
    }
}

// Delegates reach the roles through these names, so renaming one breaks its bindings, and a role
// left out cannot be read by name.
QHash<int, QByteArray> TimelineModel::roleNames() const
{
    return QHash<int, QByteArray>{
        {KindRole, "kind"},           {KeyRole, "key"},             {DayLabelRole, "dayLabel"},
        {NoteTextRole, "noteText"},   {MessageIdRole, "messageId"}, {SenderIdRole, "senderId"},
        {SenderNameRole, "senderName"}, {TextRole, "text"},         {CreatedAtRole, "createdAt"},
        {PendingRole, "pending"},     {EditedRole, "edited"},       {HasMediaRole, "hasMedia"},
        {ReplyToIdRole, "replyToId"}, {IsMineRole, "isMine"},       {ShowSenderRole, "showSender"},
        {TimeTextRole, "timeText"},
        {IsAgentRole, "isAgent"},     {IsBotRole, "isBot"},         {DisplayNameRole, "displayName"},
        {IsMediaMessageRole, "isMediaMessage"}, {MediaOnlyRole, "mediaOnly"},
        {MessageHasLinkRole, "messageHasLink"}, {HasCopyableTextRole, "hasCopyableText"},
        {CopyableTextRole, "copyableText"}, {BubbleMaxWidthRole, "bubbleMaxWidth"},
        {BodyHasTableRole, "bodyHasTable"}, {InlineTimeRole, "inlineTime"}, {AnsweredIdRole, "answeredId"},
        {AnsweredTextRole, "answeredText"}, {EmojiOnlyRole, "emojiOnly"},
        {SingleTextBlockRole, "singleTextBlock"}, {BlocksRole, "blocks"}, {MediaRole, "media"},
        {AlbumRole, "album"},         {CcStatusRole, "ccStatus"},   {ReadByOthersRole, "readByOthers"},
        {PriorityRole, "priority"},   {CcExpandedRole, "ccExpanded"}, {HasTextRole, "hasText"},
        {ForwardedFromRole, "forwardedFrom"}, {ReplySenderRole, "replySender"},
        {ReplyTextRole, "replyText"}, {SenderColorRole, "senderColor"}, {AvatarUrlRole, "avatarUrl"},
        {ChatIdRole, "chatId"},       {TranscriptRole, "transcript"},
    };
}

int TimelineModel::rowForMessage(qint64 id) const
{
    if (m_ordered) {
        // The rows ascend by history order; a separator shares its first message's.
        const qint64 order = orderOf(id);
        // The search lands on the separator when the message has one, and the loop then steps on
        // to the message itself. A hidden or unloaded id finds no match and gives -1.
        auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), order,
                                   [](const Row &r, qint64 o) { return orderOf(r.id) < o; });
        for (; it != m_rows.cend() && orderOf(it->id) == order; ++it)
            if (it->kind != Row::Day && it->id == id)
                return int(it - m_rows.cbegin());
        return -1;
    }
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i).kind != Row::Day && m_rows.at(i).id == id)
            return int(i);
    return -1;
}

// Gives 0 for separators and for rows out of range, so callers need no check of their own.
qint64 TimelineModel::messageIdAt(int row) const
{
    const Message *m = messageAt(row);
    return m ? m->id : 0;
}

// Returns copies in display order, notes included and separators left out, so the result stays
// valid when the source changes later.
QList<Message> TimelineModel::shownMessages() const
{
    QList<Message> out;
    for (const Row &r : m_rows)
        if (r.kind != Row::Day)
            if (const Message *m = messageOf(r))
                out.append(*m);
    return out;
}
