// Inline Markdown for one-line previews: strong, emphasis, strike-through,
// code spans and links; every other character stays literal text, white
// space included.
#pragma once

#include <QList>
#include <QString>

struct MarkdownRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    QString link; // the link target as written, empty when none
    friend bool operator==(const MarkdownRun &, const MarkdownRun &) = default;
};

// Parses "**x**"/"__x__", "*x*"/"_x_", "~~x~~", "`x`" and "[text](url)".
// Unmatched markers stay literal. Linear in the length of the text.
QList<MarkdownRun> inlineMarkdown(const QString &text);

// Qt rich text of the runs: every run escaped, http, https and mailto links
// as anchors, every other link as plain text. Line breaks become <br>.
QString toStyledText(const QList<MarkdownRun> &runs);
// The same with every link run as its plain text: no anchor, colour or underline,
// nothing to click (one-line previews).
QString toStyledTextLinksPlain(const QList<MarkdownRun> &runs);
