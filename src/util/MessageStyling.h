// The styling of one text block or table cell of a message: inline Markdown,
// "@name" mentions linked to "velloran://user/<name>", code spans linked to
// "velloran://copy/<encoded text>" and web links in their short form, rendered
// as escaped Qt rich text.
#pragma once

#include "util/InlineMarkdown.h"

#include <QColor>
#include <QList>
#include <QString>

// The colours the styling writes: mentions, code spans and the tint of links
// that have no colour of their own.
struct StylePalette {
    QColor mention;
    QColor code;
    QColor link;
};

// The styled runs of a text (shown characters with their attributes).
QList<MarkdownRun> mentionStyledRuns(const QString &text, bool isMine, const StylePalette &palette);
// Their rich text.
QString mentionStyled(const QString &text, bool isMine, const StylePalette &palette);
// The copy-link text: letters, marks and numbers kept, every other character
// as its UTF-8 bytes in "%XX" (upper-case hexadecimal).
QString copyLinkEncode(const QString &text);
