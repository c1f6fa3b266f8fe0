// What a message bubble shows, derived once from the message and the store when
// the timeline makes or changes the row (never per frame): the sender line, the
// sizes, where the time goes, the quote of an answered prompt, the text blocks
// with their rich text, and the agent state of the user's prompts.
#pragma once

#include "models/Message.h"
#include "util/MessageStyling.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class Store;

struct BubbleInfo {
    bool isAgent = false;
    bool isBot = false;
    QString displayName;
    bool isMediaMessage = false;
    bool mediaOnly = false;
    bool messageHasLink = false;
    bool hasCopyableText = false;
    QString copyableText;
    double bubbleMaxWidth = 380;
    bool bodyHasTable = false;
    bool inlineTime = false;
    qint64 answeredId = 0;  // 0: no quote
    QString answeredText;
    bool emojiOnly = false;
    bool singleTextBlock = true;
    QVariantList blocks;    // {"kind":"text","rich"} or {"kind":"table","header","rows","aligns"}
    QVariantMap media;      // {"kind","url","width","height","name"} of `media`, empty for none
    QVariantList album;     // the same for each album entry (two or more), else empty
    QString ccStatus;       // "pending", "processing", "done" or "" for none
    bool readByOthers = false;
    bool priority = false;

    bool operator==(const BubbleInfo &) const = default;
};

// The conversation's loaded messages as the answered-prompt rule reads them:
// every message by id, and the ids of the human prompts in ascending order.
class PromptIndex {
public:
    using Lookup = std::function<const Message *(qint64)>;
    PromptIndex() = default;
    PromptIndex(const Store &store, const QList<Message> &loaded);
    // Over messages held elsewhere: `lookup` finds a loaded message by id, and the
    // prompts are added and removed as the holder's messages change.
    explicit PromptIndex(Lookup lookup) : m_lookup(std::move(lookup)) {}
    // Whether `m` counts as a human prompt.
    static bool isPrompt(const Store &store, const Message &m);
    void addPrompt(qint64 id);
    void removePrompt(qint64 id);
    void clearPrompts() { m_prompts.clear(); }
    // The latest human prompt id below `id`, 0 for none.
    qint64 latestPromptBefore(qint64 id) const;
    const Message *byId(qint64 id) const;

private:
    Lookup m_lookup;
    QHash<qint64, const Message *> m_byId;
    QList<qint64> m_prompts;
};

namespace Bubble {

// The shown text of an answered prompt: its display text, else its transcript, else "…".
QString quoteText(const Message &prompt);
// The answered prompt of an agent reply that does not follow it directly, or 0.
qint64 answeredPromptId(const Store &store, const Message &m, bool isBot, const PromptIndex &index);
// Everything but the agent state, which `agentState` fills.
BubbleInfo derive(const Store &store, const Message &m, const PromptIndex &index, const StylePalette &mine,
                  const StylePalette &others, bool isMine);
void agentState(const Store &store, const Message &m, bool isMine, BubbleInfo &info);
// The blocks of a display text, styled.
QVariantList styledBlocks(const QString &text, bool isMine, const StylePalette &palette, bool *single);

}  // namespace Bubble
