// Inline Markdown and the message styling: whatever the text, the rich text they
// write holds only their own tags, and every character of the input is shown as
// text (escaped), never read as markup.
#include "FuzzSupport.h"

#include "util/InlineMarkdown.h"
#include "util/MessageBlocks.h"
#include "util/MessageStyling.h"

namespace {

void checkMarkup(const QString &html)
{
    QString why;
    if (!isOwnMarkup(html, &why)) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(why), qPrintable(html.left(2000)));
        fuzzFail("isOwnMarkup", __FILE__, __LINE__);
    }
}

QString shownText(const QList<MarkdownRun> &runs)
{
    // Each run's line breaks are written on their own: a CR ending one run and a LF
    // starting the next stay two characters.
    QString out;
    for (const auto &r : runs)
        out += QString(r.text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString text = fuzzText(data, size);
    const QList<MarkdownRun> runs = inlineMarkdown(text);
    checkMarkup(toStyledText(runs));
    checkMarkup(toStyledTextPreWrap(runs));
    const QString plain = toStyledTextLinksPlain(runs);
    checkMarkup(plain);
    FUZZ_CHECK(markupText(plain) == shownText(runs));

    const StylePalette palette{QColor(0x11, 0x22, 0x33), QColor(0x44, 0x55, 0x66), QColor(0x77, 0x88, 0x99)};
    for (const bool mine : {false, true}) {
        const QList<MarkdownRun> styled = mentionStyledRuns(text, mine, palette);
        checkMarkup(toStyledText(styled));
        checkMarkup(mentionStyled(text, mine, palette));
    }

    const QList<MessageBlock> blocks = parseMessageBlocks(text);
    FUZZ_CHECK(!blocks.isEmpty());
    for (const MessageBlock &b : blocks) {
        if (b.kind == MessageBlock::Text) {
            checkMarkup(mentionStyled(b.text, false, palette));
            continue;
        }
        FUZZ_CHECK(!b.header.isEmpty());
        FUZZ_CHECK(b.aligns.size() == b.header.size());
        for (const QStringList &row : b.rows) {
            FUZZ_CHECK(row.size() == b.header.size());
            for (const QString &cell : row)
                checkMarkup(mentionStyled(cell, true, palette));
        }
    }
    (void)isEmojiOnly(text);
    (void)copyLinkEncode(text);
    return 0;
}
