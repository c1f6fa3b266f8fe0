/*
 * Derives the values a bubble shows from a message, the store and the other loaded messages.
 * derive fills one BubbleInfo from top to bottom, and later fields rest on earlier ones: the
 * blocks need emojiOnly, the table flag needs the blocks, and the inline time needs the table
 * flag. PromptIndex supplies the order of the human prompts, from which answeredPromptId tells
 * whether a reply needs a quote. The agent state is set apart by agentState, which can run again
 * on the same BubbleInfo.
 */
#include "chat/BubbleInfo.h"

#include "chat/media/MediaRules.h"
#include "store/Store.h"
#include "util/Links.h"
#include "util/MediaSizing.h"
#include "util/MessageBlocks.h"

#include <algorithm>

// The index keeps pointers into `loaded`, so that list must outlive it and must not be changed
// meanwhile.
PromptIndex::PromptIndex(const Store &store, const QList<Message> &loaded)
{
    m_byId.reserve(loaded.size());
    for (const Message &m : loaded) {
        // The first message of an id wins, as a search in list order would.
        if (!m_byId.contains(m.id))
            m_byId.insert(m.id, &m);
        if (isPrompt(store, m))
            m_prompts.append(m.id);
    }
    // The binary searches in the other methods rely on this order.
    std::sort(m_prompts.begin(), m_prompts.end());
}

bool PromptIndex::isPrompt(const Store &store, const Message &m)
{
    const std::optional<qint64> agent = store.agentId();
    // Requiring a positive id also keeps 0 free to mean "none" in latestPromptBefore.
    return m.id > 0 && !store.isBotUser(m.senderId) && !(agent && m.senderId == *agent) && !m.isCCControl()
        && !m.isCCWorking();
}

// Keeps the ids ascending. An id above the last is appended without a search; others go to their
// sorted place, so 5 added to 3, 9 gives 3, 5, 9. Duplicates are not filtered: an id added twice
// is held twice, and removePrompt takes out one of them.
void PromptIndex::addPrompt(qint64 id)
{
    if (m_prompts.isEmpty() || m_prompts.last() < id) {
        m_prompts.append(id);
        return;
    }
    m_prompts.insert(std::lower_bound(m_prompts.cbegin(), m_prompts.cend(), id) - m_prompts.cbegin(), id);
}

void PromptIndex::removePrompt(qint64 id)
{
    const auto it = std::lower_bound(m_prompts.cbegin(), m_prompts.cend(), id);
    if (it != m_prompts.cend() && *it == id)
        m_prompts.remove(it - m_prompts.cbegin());
}

qint64 PromptIndex::latestPromptBefore(qint64 id) const
{
    // lower_bound finds the first id not below `id`, so the entry before it is strictly smaller.
    // With prompts 3, 7, 12 the id 12 gives 7, and the id 3 gives 0.
    auto it = std::lower_bound(m_prompts.cbegin(), m_prompts.cend(), id);
    return it == m_prompts.cbegin() ? 0 : *(it - 1);
}

const Message *PromptIndex::byId(qint64 id) const
{
    // An index built with a lookup leaves m_byId empty and asks the holder each time, so no
    // pointers are stored here.
    return m_lookup ? m_lookup(id) : m_byId.value(id, nullptr);
}

namespace Bubble {

QString quoteText(const Message &prompt)
{
    const QString shown = prompt.displayText();
    if (!shown.isEmpty())
        return shown;
    if (prompt.transcript)
        return *prompt.transcript;
    return QStringLiteral("\u2026");
}

qint64 answeredPromptId(const Store &, const Message &m, bool isBot, const PromptIndex &index)
{
    // An explicit reply gets no quote from this rule.
    if (!isBot || m.replyTo)
        return 0;
    const std::optional<qint64> a = m.ccAnswersId();
    // An answered id counts only when it is positive and older than the reply itself.
    if (!a || *a <= 0 || *a >= m.id)
        return 0;
    // The quote is needed only when another prompt came in between. With prompts 10 and 12, a
    // reply 15 that answers 10 gives 10, while one that answers 12 gives 0.
    const qint64 latest = index.latestPromptBefore(m.id);
    if (latest == 0 || latest == *a)
        return 0;
    // Only a loaded prompt is returned, which lets derive dereference byId without a test of its
    // own.
    return index.byId(*a) ? *a : 0;
}

namespace {

QVariantMap mediaMap(const Store &store, const MediaInfo &media)
{
    const QSizeF size = MediaSizing::displaySize(media);
    const std::optional<QUrl> url = store.mediaURL(media);
    // Without an address "url" is an empty QUrl and without a name "name" is an empty string, so
    // the map has the same keys and types either way.
    return QVariantMap{
        {QStringLiteral("kind"), media.kind},
        {QStringLiteral("url"), url ? QVariant(*url) : QVariant(QUrl())},
        {QStringLiteral("width"), size.width()},
        {QStringLiteral("height"), size.height()},
        {QStringLiteral("name"), media.name.value_or(QString())},
    };
}

}  // namespace

QVariantList styledBlocks(const QString &text, bool isMine, const StylePalette &palette, bool *single)
{
    const QList<MessageBlock> blocks = parseMessageBlocks(text);
    // False for a lone table, for several blocks and for none. Callers that don't need it may pass
    // null.
    if (single)
        *single = blocks.size() == 1 && blocks.first().kind == MessageBlock::Text;
    QVariantList out;
    out.reserve(blocks.size());
    for (const MessageBlock &b : blocks) {
        if (b.kind == MessageBlock::Text) {
            out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("text")},
                                   {QStringLiteral("rich"), mentionStyled(b.text, isMine, palette)}});
            continue;
        }
        QVariantList header;
        for (const QString &cell : b.header)
            header.append(mentionStyled(cell, isMine, palette));
        QVariantList rows;
        for (const QStringList &row : b.rows) {
            QVariantList cells;
            for (const QString &cell : row)
                cells.append(mentionStyled(cell, isMine, palette));
            // The QVariant wrapper keeps the row as one entry; appending the bare list would pick
            // QList's joining overload and flatten the cells into `rows`.
            rows.append(QVariant(cells));
        }
        QVariantList aligns;
        for (MessageBlock::Align a : b.aligns)
            aligns.append(int(a));
        out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("table")},
                               {QStringLiteral("header"), header},
                               {QStringLiteral("rows"), rows},
                               {QStringLiteral("aligns"), aligns}});
    }
    return out;
}

BubbleInfo derive(const Store &store, const Message &m, const PromptIndex &index, const StylePalette &mine,
                  const StylePalette &others, bool isMine)
{
    BubbleInfo info;
    const QString shown = m.displayText();
    info.isAgent = store.agentId() && *store.agentId() == m.senderId;
    // The agent counts as a bot even if the store does not list it as one, and all bots share one
    // display name.
    info.isBot = info.isAgent || store.isBotUser(m.senderId);
    info.displayName = info.isBot ? QStringLiteral("Claude") : m.senderName;
    info.isMediaMessage = m.media.has_value();
    info.mediaOnly = m.media.has_value() && m.text.isEmpty();
    info.messageHasLink = !webLinks(shown).isEmpty();
    if (!shown.isEmpty()) {
        info.hasCopyableText = true;
        // The transcript stands in only when there is no display text, and an empty one leaves
        // nothing to copy.
        info.copyableText = shown;
    } else if (m.transcript && !m.transcript->isEmpty()) {
        info.hasCopyableText = true;
        info.copyableText = *m.transcript;
    }
    // The bubble is as wide as its attachment is shown, plus its rim: a file
    // chip (250) is wider than the 220 its display size gives.
    const auto isFile = [](const MediaInfo &a) {
        return a.kind != QLatin1String("audio") && MediaKinds::presentation(a.kind) == MediaKinds::Presentation::File;
    };
    // An album of one entry is sized by the media branches below; the same limit of two decides
    // further down whether the album list is filled. The file list width applies only if each
    // entry's kind is exactly "file".
    if (m.album && m.album->size() > 1)
        info.bubbleMaxWidth = std::all_of(m.album->cbegin(), m.album->cend(),
                                          [](const MediaInfo &a) { return a.kind == QLatin1String("file"); })
                                  ? MediaKinds::kFileListBubbleWidth
                                  : 266;
    else if (m.media && isFile(*m.media))
        info.bubbleMaxWidth = MediaKinds::kSingleChipBubbleWidth;
    else if (m.media)
        info.bubbleMaxWidth = MediaSizing::displaySize(*m.media).width() + 6;
    else
        info.bubbleMaxWidth = 380;
    info.emojiOnly = isEmojiOnly(shown);
    // For an emoji-only text the blocks stay empty and singleTextBlock keeps its default, true.
    if (!info.emojiOnly)
        info.blocks = styledBlocks(shown, isMine, isMine ? mine : others, &info.singleTextBlock);
    // A text without a pipe skips the search for a table. An emoji-only text has no blocks built
    // above, so it is parsed here; otherwise the finished blocks are searched.
    if (m.text.contains(u'|')) {
        if (info.emojiOnly) {
            const QList<MessageBlock> blocks = parseMessageBlocks(shown);
            info.bodyHasTable = std::any_of(blocks.cbegin(), blocks.cend(),
                                            [](const MessageBlock &b) { return b.kind == MessageBlock::Table; });
        } else {
            for (const QVariant &b : std::as_const(info.blocks))
                if (b.toMap().value(QStringLiteral("kind")).toString() == u"table")
                    info.bodyHasTable = true;
        }
    }
    // Has to follow the search above, since a table rules out the inline time, as does an empty
    // text.
    info.inlineTime = !m.text.isEmpty() && !info.bodyHasTable;
    info.answeredId = answeredPromptId(store, m, info.isBot, index);
    if (info.answeredId)
        info.answeredText = quoteText(*index.byId(info.answeredId));
    if (m.media)
        info.media = mediaMap(store, *m.media);
    if (m.album && m.album->size() > 1)
        for (const MediaInfo &a : *m.album)
            info.album.append(mediaMap(store, a));
    info.priority = m.isPriority();
    return info;
}

void agentState(const Store &store, const Message &m, bool isMine, BubbleInfo &info)
{
    // Both fields are assigned on each call, so values from an earlier run do not linger.
    info.ccStatus = store.ccStatusOf(m.chatId, m.id);
    info.readByOthers = isMine && !m.isPending && store.isReadByOthers(m);
}

}  // namespace Bubble
