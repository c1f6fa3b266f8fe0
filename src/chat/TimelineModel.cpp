#include "chat/TimelineModel.h"

#include "store/MessageListModel.h"
#include "store/Store.h"
#include "util/Format.h"
#include "util/SystemNotes.h"
#include "util/Timing.h"

#include <QTimeZone>

#include <algorithm>
#include <iterator>
#include <limits>

const ChatSummary *findChatIn(const Store &store, qint64 chatId)
{
    for (const ChatSummary &c : store.chats())
        if (c.id == chatId)
            return &c;
    return nullptr;
}

TimelineModel::TimelineModel(Store *store, qint64 chatId, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_source(new MessageListModel(store, this)), m_chatId(chatId)
{
    if (const ChatSummary *c = findChatIn(*store, chatId))
        m_chat = *c;
    m_source->setChatId(chatId);
    // Inserts, removes and changes touch their own rows and their neighbours';
    // moves and layout changes rebuild the whole order.
    connect(m_source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { refreshRange(first, last); });
    connect(m_source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int) { refreshRange(first, first - 1); });
    connect(m_source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &tl, const QModelIndex &br) { refreshRange(tl.row(), br.row()); });
    connect(m_source, &QAbstractItemModel::rowsMoved, this, &TimelineModel::refresh);
    connect(m_source, &QAbstractItemModel::layoutChanged, this, &TimelineModel::refresh);
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        // A reset of the source is passed on as one.
        beginResetModel();
        m_showsSenders = computeShowsSenders();
        m_labelUses.clear();
        m_rows = build(0, m_source->rowCount(), nullptr, &m_labelUses);
        endResetModel();
        updateNewest();
    });
    // Who counts as a person and who is me decide sender lines and sides: a
    // change of either rebuilds; other conversations' changes are ignored.
    auto members = [this] {
        if (!m_store)
            return;
        const ChatSummary *c = findChatIn(*m_store, m_chatId);
        if (c && c->members == m_chat.members)
            return;
        if (c)
            m_chat = *c;
        refresh();
    };
    connect(store, &StoreState::chatsChanged, this, members);
    connect(store, &StoreState::meChanged, this, &TimelineModel::refresh);
    connect(store, &StoreState::botIdsChanged, this, &TimelineModel::refresh);
    connect(store, &StoreState::agentIdChanged, this, &TimelineModel::refresh);
    m_showsSenders = computeShowsSenders();
    beginResetModel();
    m_rows = build(0, m_source->rowCount(), nullptr, &m_labelUses);
    endResetModel();
    m_filled = true;
    updateNewest();
    scheduleMidnight();
}

TimelineModel::~TimelineModel() = default;

bool TimelineModel::Row::sameContent(const Row &o) const
{
    return kind == o.kind && dayLabel == o.dayLabel && showSender == o.showSender && isMine == o.isMine
        && message == o.message;
}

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

namespace {

bool isShown(const Message *m) { return m && !m->isCCControl() && !m->isCCWorking(); }

// Confirmed ids ascend; unsent copies come after them, -1 before -2.
qint64 orderOf(qint64 id) { return id >= 0 ? id : (qint64(1) << 62) - id; }

} // namespace

QList<TimelineModel::Row> TimelineModel::build() const
{
    QHash<QString, int> uses;
    return build(0, m_source->rowCount(), nullptr, &uses);
}

QList<TimelineModel::Row> TimelineModel::build(int from, int to, const Message *before,
                                               QHash<QString, int> *labelUses) const
{
    QList<Row> rows;
    if (!m_store)
        return rows;
    const std::optional<qint64> me = m_store->me() ? std::optional<qint64>(m_store->me()->id) : std::nullopt;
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
            lastSender = std::numeric_limits<qint64>::min();
            const int use = ++(*labelUses)[label];
            Row day;
            day.kind = Row::Day;
            day.order = orderOf(m->id);
            day.dayLabel = label;
            day.key = QStringLiteral("d-") + label + (use > 1 ? QStringLiteral("#%1").arg(use) : QString());
            rows.append(std::move(day));
        }
        Row r;
        r.kind = m->isSystemNote() ? Row::Note : Row::Msg;
        r.order = orderOf(m->id);
        r.key = QStringLiteral("m-") + QString::number(m->id);
        r.isMine = me && m->senderId == *me;
        r.showSender = m_showsSenders && !r.isMine && m->senderId != lastSender;
        r.message = *m;
        lastSender = m->senderId;
        rows.append(std::move(r));
    }
    return rows;
}

qsizetype TimelineModel::rowAfter(qint64 order) const
{
    const auto it = std::upper_bound(m_rows.cbegin(), m_rows.cend(), order,
                                     [](qint64 o, const Row &r) { return o < r.order; });
    return it - m_rows.cbegin();
}

void TimelineModel::refreshRange(int first, int last)
{
    const int n = m_source->rowCount();
    // A repeated day label makes separator keys depend on the whole history.
    for (auto it = m_labelUses.cbegin(); it != m_labelUses.cend(); ++it)
        if (it.value() > 1)
            return refresh();
    // The shown message before the change decides the first row's separator and
    // sender line; the first shown message after it is rebuilt as well, and
    // everything after that stays as it is.
    int before = first - 1;
    while (before >= 0 && !isShown(m_source->messageAt(before)))
        --before;
    int after = std::max(first, last + 1);
    while (after < n && !isShown(m_source->messageAt(after)))
        ++after;
    const int to = std::min(n, after + 1);
    const Message *prev = before >= 0 ? m_source->messageAt(before) : nullptr;
    const qint64 low = prev ? orderOf(prev->id) : std::numeric_limits<qint64>::min();
    const qint64 high = after < n ? orderOf(m_source->messageAt(after)->id) : std::numeric_limits<qint64>::max();
    const qsizetype from = prev ? rowAfter(low) : 0;
    const qsizetype end = after < n ? rowAfter(high) : m_rows.size();

    QHash<QString, int> uses = m_labelUses;
    for (qsizetype i = from; i < end; ++i)
        if (m_rows.at(i).kind == Row::Day && --uses[m_rows.at(i).dayLabel] == 0)
            uses.remove(m_rows.at(i).dayLabel);
    QHash<QString, int> windowUses;
    QList<Row> next = build(std::max(0, before + 1), to, prev, &windowUses);
    for (auto it = windowUses.cbegin(); it != windowUses.cend(); ++it)
        if (it.value() + uses.value(it.key()) > 1)
            return refresh();
    for (auto it = windowUses.cbegin(); it != windowUses.cend(); ++it)
        uses[it.key()] += it.value();
    m_labelUses = uses;
    apply(std::move(next), from, end - from);
    updateNewest();
}

void TimelineModel::refresh()
{
    const bool senders = computeShowsSenders();
    const bool sendersChanged = senders != m_showsSenders;
    m_showsSenders = senders;
    QHash<QString, int> uses;
    QList<Row> next = build(0, m_source->rowCount(), nullptr, &uses);
    m_labelUses = uses;
    apply(std::move(next));
    updateNewest();
    if (sendersChanged)
        Q_EMIT showsSendersChanged();
}

void TimelineModel::apply(QList<Row> next, qsizetype from, qsizetype count)
{
    // Removes first: rows whose key is gone, in runs from the end.
    QSet<QString> nextKeys;
    nextKeys.reserve(next.size());
    for (const Row &r : next)
        nextKeys.insert(r.key);
    qsizetype end = from + count;
    for (qsizetype i = end - 1; i >= from;) {
        if (nextKeys.contains(m_rows.at(i).key)) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > from && !nextKeys.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        end -= i - first + 1;
        i = first - 1;
    }
    // Then walk the new order: keep, move up or insert.
    QSet<QString> present;
    present.reserve(end - from);
    for (qsizetype i = from; i < end; ++i)
        present.insert(m_rows.at(i).key);
    for (qsizetype k = 0; k < next.size(); ++k) {
        const qsizetype i = from + k;
        const Row &want = next.at(k);
        if (i < end && m_rows.at(i).key == want.key) {
            // A separator keeps its key when its day's first message changes.
            m_rows[i].order = want.order;
            if (!m_rows.at(i).sameContent(want)) {
                m_rows[i] = want;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        if (present.contains(want.key)) {
            qsizetype j = i + 1;
            while (j < end && m_rows.at(j).key != want.key)
                ++j;
            beginMoveRows({}, int(j), int(j), {}, int(i));
            m_rows.move(j, i);
            endMoveRows();
            m_rows[i].order = want.order;
            if (!m_rows.at(i).sameContent(want)) {
                m_rows[i] = want;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        // A run of new rows goes in at once.
        qsizetype stop = k + 1;
        while (stop < next.size() && !present.contains(next.at(stop).key))
            ++stop;
        beginInsertRows({}, int(i), int(from + stop - 1));
        if (i == m_rows.size()) {
            for (qsizetype q = k; q < stop; ++q)
                m_rows.append(next.at(q));
        } else {
            // One pass for the whole run, not one shift of the tail per row.
            QList<Row> merged;
            merged.reserve(m_rows.size() + (stop - k));
            std::move(m_rows.begin(), m_rows.begin() + i, std::back_inserter(merged));
            for (qsizetype q = k; q < stop; ++q)
                merged.append(next.at(q));
            std::move(m_rows.begin() + i, m_rows.end(), std::back_inserter(merged));
            m_rows = std::move(merged);
        }
        for (qsizetype q = k; q < stop; ++q)
            present.insert(next.at(q).key);
        end += stop - k;
        endInsertRows();
        k = stop - 1;
    }
}

void TimelineModel::updateNewest()
{
    qint64 newest = 0;
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i).kind != Row::Day) {
            newest = m_rows.at(i).message.id;
            break;
        }
    if (newest != m_newestId) {
        m_newestId = newest;
        Q_EMIT newestMessageIdChanged();
    }
}

void TimelineModel::scheduleMidnight()
{
    delete m_midnight;
    m_midnight = new QObject(this);
    const QDateTime now = Timing::instance().now().toLocalTime();
    const QDateTime next = QDateTime(now.date().addDays(1), QTime(0, 0), now.timeZone());
    const qint64 wait = std::max<qint64>(1000, now.msecsTo(next) + 1000);
    Timing::instance().singleShot(Timing::ms(wait), m_midnight, [this] {
        refresh();
        scheduleMidnight();
    });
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
    const Message &m = r.message;
    const bool msg = r.kind != Row::Day;
    switch (role) {
    case KindRole:
        return r.kind == Row::Day ? QStringLiteral("day") : r.kind == Row::Note ? QStringLiteral("note")
                                                                                : QStringLiteral("message");
    case KeyRole:
        return r.key;
    case DayLabelRole:
        return r.dayLabel;
    case NoteTextRole:
        return r.kind == Row::Note ? LSys(m.systemNoteText()) : QString();
    case MessageIdRole:
        return msg ? QVariant(m.id) : QVariant();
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
    default:
        return {};
    }
}

QHash<int, QByteArray> TimelineModel::roleNames() const
{
    return QHash<int, QByteArray>{
        {KindRole, "kind"},           {KeyRole, "key"},             {DayLabelRole, "dayLabel"},
        {NoteTextRole, "noteText"},   {MessageIdRole, "messageId"}, {SenderIdRole, "senderId"},
        {SenderNameRole, "senderName"}, {TextRole, "text"},         {CreatedAtRole, "createdAt"},
        {PendingRole, "pending"},     {EditedRole, "edited"},       {HasMediaRole, "hasMedia"},
        {ReplyToIdRole, "replyToId"}, {IsMineRole, "isMine"},       {ShowSenderRole, "showSender"},
        {TimeTextRole, "timeText"},
    };
}

int TimelineModel::rowForMessage(qint64 id) const
{
    const QString key = QStringLiteral("m-") + QString::number(id);
    // Confirmed ids ascend; a binary search over message rows would need the day
    // rows skipped, so search from the end where most targets are.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i).key == key)
            return int(i);
    return -1;
}

QList<Message> TimelineModel::shownMessages() const
{
    QList<Message> out;
    for (const Row &r : m_rows)
        if (r.kind != Row::Day)
            out.append(r.message);
    return out;
}
