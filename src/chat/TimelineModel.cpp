#include "chat/TimelineModel.h"

#include "store/MessageListModel.h"
#include "store/Store.h"
#include "util/Format.h"
#include "util/SystemNotes.h"
#include "util/Timing.h"
#include "util/Util.h"

#include "Theme.h"

#include <QTimeZone>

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
    auto follow = [this] { refresh(); };
    connect(m_source, &QAbstractItemModel::rowsInserted, this, follow);
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(m_source, &QAbstractItemModel::rowsMoved, this, follow);
    connect(m_source, &QAbstractItemModel::dataChanged, this, follow);
    connect(m_source, &QAbstractItemModel::layoutChanged, this, follow);
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        // A reset of the source is passed on as one.
        beginResetModel();
        m_rows = build();
        endResetModel();
        refresh();
    });
    auto members = [this] {
        if (!m_store)
            return;
        if (const ChatSummary *c = findChatIn(*m_store, m_chatId))
            m_chat = *c;
        refresh();
    };
    connect(store, &StoreState::chatsChanged, this, members);
    connect(store, &StoreState::meChanged, this, members);
    connect(store, &StoreState::botIdsChanged, this, members);
    connect(store, &StoreState::agentIdChanged, this, members);
    // The agent state and read marks of the rows, and the colours of their text.
    auto later = [this] { scheduleRefresh(); };
    connect(store, &StoreState::extraBotIdsChanged, this, members);
    connect(store, &StoreState::readsChanged, this, later);
    connect(store, &StoreState::ccSeenHighWaterChanged, this, later);
    connect(store, &StoreState::ccProcessedIdsChanged, this, later);
    connect(store, &StoreState::ccOptimisticWorkingChanged, this, later);
    connect(store, &Store::ccWorkingChanged, this, [this](qint64 chatId) {
        if (chatId == m_chatId)
            scheduleRefresh();
    });
    connect(Theme::instance(), &Theme::accentColorChanged, this, later);
    connect(Theme::instance(), &Theme::schemeChanged, this, later);
    m_showsSenders = computeShowsSenders();
    beginResetModel();
    m_rows = build();
    endResetModel();
    m_filled = true;
    refresh();
    scheduleMidnight();
}

TimelineModel::~TimelineModel() = default;

bool TimelineModel::Row::sameContent(const Row &o) const
{
    return kind == o.kind && dayLabel == o.dayLabel && showSender == o.showSender && isMine == o.isMine
        && message == o.message && info == o.info;
}

QList<int> TimelineModel::changedRoles(const Row &a, const Row &b) const
{
    if (a.kind != b.kind || a.dayLabel != b.dayLabel || !(a.message == b.message))
        return {};
    QList<int> roles;
    if (a.showSender != b.showSender)
        roles << ShowSenderRole;
    if (a.isMine != b.isMine)
        roles << IsMineRole;
    const BubbleInfo &x = a.info, &y = b.info;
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

void TimelineModel::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

const Message *TimelineModel::messageAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind == Row::Day)
        return nullptr;
    return &m_rows.at(row).message;
}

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

QList<TimelineModel::Row> TimelineModel::build() const
{
    QList<Row> rows;
    if (!m_store)
        return rows;
    const std::optional<qint64> me = m_store->me() ? std::optional<qint64>(m_store->me()->id) : std::nullopt;
    const int n = m_source->rowCount();
    rows.reserve(n + n / 20 + 4);
    QString lastLabel;
    qint64 lastSender = std::numeric_limits<qint64>::min();
    QHash<QString, int> labelUses;
    QList<Message> loaded;
    loaded.reserve(n);
    for (int i = 0; i < n; ++i)
        if (const Message *m = m_source->messageAt(i))
            loaded.append(*m);
    const PromptIndex prompts(*m_store, loaded);
    const StylePalette mine = palette(true), others = palette(false);
    // Day labels by local calendar day: formatting is the costly part.
    qint64 cachedDay = std::numeric_limits<qint64>::min();
    QString cachedLabel;
    for (int i = 0; i < n; ++i) {
        const Message *m = m_source->messageAt(i);
        if (!m || m->isCCControl() || m->isCCWorking())
            continue;
        const QDateTime date = m->date().toLocalTime();
        const qint64 dayNo = date.date().toJulianDay();
        if (dayNo != cachedDay) {
            cachedDay = dayNo;
            cachedLabel = Fmt::day(date);
        }
        if (cachedLabel != lastLabel) {
            lastLabel = cachedLabel;
            lastSender = std::numeric_limits<qint64>::min();
            const int use = ++labelUses[cachedLabel];
            Row day;
            day.kind = Row::Day;
            day.dayLabel = cachedLabel;
            day.key = QStringLiteral("d-") + cachedLabel + (use > 1 ? QStringLiteral("#%1").arg(use) : QString());
            rows.append(std::move(day));
        }
        Row r;
        r.kind = m->isSystemNote() ? Row::Note : Row::Msg;
        r.key = QStringLiteral("m-") + QString::number(m->id);
        r.isMine = me && m->senderId == *me;
        r.showSender = m_showsSenders && !r.isMine && m->senderId != lastSender;
        r.message = *m;
        if (r.kind == Row::Msg) {
            r.info = Bubble::derive(*m_store, *m, prompts, mine, others, r.isMine);
            Bubble::agentState(*m_store, *m, r.isMine, r.info);
        }
        lastSender = m->senderId;
        rows.append(std::move(r));
    }
    return rows;
}

void TimelineModel::refresh()
{
    const bool senders = computeShowsSenders();
    const bool sendersChanged = senders != m_showsSenders;
    m_showsSenders = senders;
    apply(build());
    if (sendersChanged)
        Q_EMIT showsSendersChanged();
}

void TimelineModel::apply(QList<Row> next)
{
    // Removes first: rows whose key is gone, in runs from the end.
    QSet<QString> nextKeys;
    nextKeys.reserve(next.size());
    for (const Row &r : next)
        nextKeys.insert(r.key);
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (nextKeys.contains(m_rows.at(i).key)) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !nextKeys.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Then walk the new order: keep, move up or insert.
    QSet<QString> present;
    present.reserve(m_rows.size());
    for (const Row &r : m_rows)
        present.insert(r.key);
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i < m_rows.size() && m_rows.at(i).key == next.at(i).key) {
            if (!m_rows.at(i).sameContent(next.at(i))) {
                const QList<int> roles = changedRoles(m_rows.at(i), next.at(i));
                m_rows[i] = next.at(i);
                Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
            }
            continue;
        }
        if (present.contains(next.at(i).key)) {
            qsizetype j = i + 1;
            while (j < m_rows.size() && m_rows.at(j).key != next.at(i).key)
                ++j;
            beginMoveRows({}, int(j), int(j), {}, int(i));
            m_rows.move(j, i);
            endMoveRows();
            if (!m_rows.at(i).sameContent(next.at(i))) {
                const QList<int> roles = changedRoles(m_rows.at(i), next.at(i));
                m_rows[i] = next.at(i);
                Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
            }
            continue;
        }
        // A run of new rows goes in at once.
        qsizetype end = i + 1;
        while (end < next.size() && !present.contains(next.at(end).key))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        for (qsizetype k = i; k < end; ++k) {
            m_rows.insert(k, next.at(k));
            present.insert(next.at(k).key);
        }
        endInsertRows();
        i = end - 1;
    }
    // Expanded marks live as long as their rows.
    if (!m_expanded.isEmpty()) {
        QSet<qint64> kept;
        for (const Row &r : m_rows)
            if (r.kind == Row::Msg && m_expanded.contains(r.message.id))
                kept.insert(r.message.id);
        m_expanded = kept;
    }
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
    case IsAgentRole:
        return r.info.isAgent;
    case IsBotRole:
        return r.info.isBot;
    case DisplayNameRole:
        return r.info.displayName;
    case IsMediaMessageRole:
        return r.info.isMediaMessage;
    case MediaOnlyRole:
        return r.info.mediaOnly;
    case MessageHasLinkRole:
        return r.info.messageHasLink;
    case HasCopyableTextRole:
        return r.info.hasCopyableText;
    case CopyableTextRole:
        return r.info.copyableText;
    case BubbleMaxWidthRole:
        return r.info.bubbleMaxWidth;
    case BodyHasTableRole:
        return r.info.bodyHasTable;
    case InlineTimeRole:
        return r.info.inlineTime;
    case AnsweredIdRole:
        return r.info.answeredId;
    case AnsweredTextRole:
        return r.info.answeredText;
    case EmojiOnlyRole:
        return r.info.emojiOnly;
    case SingleTextBlockRole:
        return r.info.singleTextBlock;
    case BlocksRole:
        return r.info.blocks;
    case MediaRole:
        return r.info.media;
    case AlbumRole:
        return r.info.album;
    case CcStatusRole:
        return r.info.ccStatus;
    case ReadByOthersRole:
        return r.info.readByOthers;
    case PriorityRole:
        return r.info.priority;
    case CcExpandedRole:
        return msg && m_expanded.contains(m.id);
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
