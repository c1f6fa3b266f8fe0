/*
 * Splits a message into text and table blocks, and tells whether a message is emoji alone.
 * parseMessageBlocks() walks the lines: one with a pipe followed by a delimiter line opens a
 * table, while other lines wait in a pending list until a table or the end turns them into a text
 * block. splitTableRow() reads headers, rows and delimiter lines alike, so they agree on what a
 * cell is. isEmojiOnly() is separate and judges grapheme clusters by ICU character properties.
 */
#include "util/MessageBlocks.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

MessageBlock MessageBlock::textBlock(QString text)
{
    MessageBlock b;
    b.kind = Text;
    b.text = std::move(text);
    return b;
}

namespace {

// Returns a view into the given text, so the text must outlive the result.
QStringView trimSpacesTabs(QStringView s)
{
    qsizetype a = 0, e = s.size();
    while (a < e && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (e > a && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(a, e - a);
}

// The code point at i (a lone surrogate stands for itself) and its length.
char32_t codePointAt(QStringView s, qsizetype i, qsizetype *len)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *len = 2;
        return QChar::surrogateToUcs4(c, s[i + 1]);
    }
    *len = 1;
    return c.unicode();
}

}  // namespace

QStringList splitTableRow(QStringView line)
{
    QStringView s = trimSpacesTabs(line);
    if (s.startsWith(u'|'))
        s = s.mid(1);
    if (s.endsWith(u'|'))
        s.chop(1);
    QStringList cells;
    QString cell;
    bool escaped = false;
    for (QChar c : s) {
        // An escaped pipe joins the cell instead of ending it: "a\|b" is one cell holding "a|b".
        if (escaped) {
            cell.append(c);
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'|') {
            cells.append(trimSpacesTabs(cell).toString());
            cell.clear();
        } else {
            cell.append(c);
        }
    }
    // The last cell has no pipe after it. Adding it here also gives an empty line its one empty
    // cell.
    cells.append(trimSpacesTabs(cell).toString());
    return cells;
}

bool isTableDelimiter(QStringView line)
{
    // The pipe is required, so a plain "---" under a line of text does not make a table.
    if (!line.contains(u'-') || !line.contains(u'|'))
        return false;
    for (const QString &raw : splitTableRow(line)) {
        const QStringView cell = trimSpacesTabs(raw);
        // An empty cell fails here, so "| --- | |" is no delimiter line.
        if (!cell.contains(u'-'))
            return false;
        for (QChar c : cell)
            if (c != u'-' && c != u':')
                return false;
    }
    return true;
}

QList<MessageBlock::Align> tableAlignments(QStringView line, qsizetype count)
{
    const QStringList cells = splitTableRow(line);
    QList<MessageBlock::Align> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // A delimiter line may have fewer cells than the header; the remaining columns are
        // Leading.
        if (i >= cells.size()) {
            out.append(MessageBlock::Leading);
            continue;
        }
        const QStringView c = trimSpacesTabs(cells.at(i));
        const bool starts = c.startsWith(u':'), ends = c.endsWith(u':');
        // ":-:" is Center, "--:" is Trailing, and both ":--" and "---" are Leading.
        out.append(starts && ends ? MessageBlock::Center : ends ? MessageBlock::Trailing : MessageBlock::Leading);
    }
    return out;
}

QList<MessageBlock> parseMessageBlocks(const QString &text)
{
    if (!text.contains(u'|'))
        return {MessageBlock::textBlock(text)};
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    QList<MessageBlock> blocks;
    QList<QStringView> pending;
    // Joins the pending lines with their line breaks, so blank lines inside a text survive. Lines
    // of white space alone make no block.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        QString joined;
        for (qsizetype k = 0; k < pending.size(); ++k) {
            if (k)
                joined.append(u'\n');
            joined.append(pending.at(k));
        }
        pending.clear();
        joined = joined.trimmed();
        if (!joined.isEmpty())
            blocks.append(MessageBlock::textBlock(std::move(joined)));
    };
    const qsizetype n = lines.size();
    qsizetype i = 0;
    while (i < n) {
        const QStringView line = lines.at(i);
        // The header itself must not be a delimiter line, so two of those in a row open no table.
        const bool starts = i + 1 < n && line.contains(u'|') && !isTableDelimiter(line) && isTableDelimiter(lines.at(i + 1));
        if (!starts) {
            pending.append(line);
            ++i;
            continue;
        }
        MessageBlock table;
        table.kind = MessageBlock::Table;
        table.header = splitTableRow(line);
        const qsizetype columns = table.header.size();
        table.aligns = tableAlignments(lines.at(i + 1), columns);
        qsizetype j = i + 2;
        while (j < n) {
            const QStringView row = lines.at(j);
            // The line that ends the table is not consumed; the outer loop takes it as text.
            if (row.trimmed().isEmpty() || !row.contains(u'|'))
                break;
            QStringList cells = splitTableRow(row);
            // Evens each row to the header's width: with three columns, "a|b" gains an empty cell
            // and "a|b|c|d" loses "d".
            while (cells.size() < columns)
                cells.append(QString());
            if (cells.size() > columns)
                cells.resize(columns);
            table.rows.append(std::move(cells));
            ++j;
        }
        // The text above the table must be added before the table to keep the blocks in order.
        flush();
        blocks.append(std::move(table));
        i = j;
    }
    flush();
    if (blocks.isEmpty())
        blocks.append(MessageBlock::textBlock(text));
    return blocks;
}

bool isEmojiOnly(const QString &text)
{
    const auto isWhiteSpace = [](char32_t cp) {
        if (cp < 0x80)
            return cp == u' ' || (cp >= u'\t' && cp <= u'\r');
        return bool(u_hasBinaryProperty(UChar32(cp), UCHAR_WHITE_SPACE));
    };
    // Two ASCII characters first (white space aside) are two clusters, and an
    // ASCII character alone is no emoji: most texts end here, unscanned.
    {
        int ascii = 0;
        for (qsizetype i = 0; i < text.size() && ascii < 2; ++i) {
            const char16_t u = text[i].unicode();
            // A non-ASCII character may join the ASCII one before it, as U+FE0F does after a
            // digit, so the cluster scan decides.
            if (u >= 0x80)
                break;
            if (!isWhiteSpace(u))
                ++ascii;
        }
        if (ascii == 2)
            return false;
    }
    // White space is dropped first so that it neither counts as a cluster nor fails the emoji
    // test.
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype len = 1;
        const char32_t cp = codePointAt(text, i, &len);
        if (!isWhiteSpace(cp))
            kept.append(QStringView(text).mid(i, len));
        i += len;
    }
    if (kept.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, kept);
    qsizetype start = 0;
    int clusters = 0;
    while (start < kept.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = kept.size();
        // The ninth cluster ends the scan, which bounds the work on long texts.
        if (++clusters > 8)
            return false;
        const QStringView cluster = QStringView(kept).mid(start, end - start);
        qsizetype firstLen = 1;
        const char32_t first = codePointAt(cluster, 0, &firstLen);
        // Digits and "#" carry the Emoji property too; the 0x1F000 bound keeps them from passing
        // on it alone.
        bool emoji = u_hasBinaryProperty(UChar32(first), UCHAR_EMOJI_PRESENTATION)
            || (u_hasBinaryProperty(UChar32(first), UCHAR_EMOJI) && first >= 0x1F000);
        // U+FE0F asks for emoji display, so a character shown as text by default, such as U+2764,
        // passes when it is present.
        if (!emoji)
            emoji = cluster.contains(QChar(0xFE0F));
        if (!emoji)
            return false;
        start = end;
    }
    return true;
}
