// Inline Markdown for one-line previews: strong, emphasis, strike-through,
// code spans and links; every other character stays literal text, white
// space included.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

struct MarkdownRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    QString link; // the link target as written, empty when none
    // Set by the message styling: the run's colour, its underline (none: the
    // renderer's default), and whether the link is one the app wrote itself
    // (the app's own forms and detected web links), written as it stands.
    QColor color;
    std::optional<bool> underline;
    bool ownLink = false;
    friend bool operator==(const MarkdownRun &, const MarkdownRun &) = default;
};

// Parses "**x**"/"__x__", "*x*"/"_x_", "~~x~~", "`x`" and "[text](url)".
// Unmatched markers stay literal. Linear in the length of the text.
QList<MarkdownRun> inlineMarkdown(const QString &text);

// Qt rich text of the runs: every run escaped, http, https and mailto links
// (and the runs' own links) as anchors, every other link as plain text. Line
// breaks become <br>. A run's colour and underline are written as its style.
QString toStyledText(const QList<MarkdownRun> &runs);
// The same inside a span that keeps runs of spaces and wraps (pre-wrap).
QString toStyledTextPreWrap(const QList<MarkdownRun> &runs);
// The same with every link run as its plain text: no anchor, colour or underline,
// nothing to click (one-line previews).
QString toStyledTextLinksPlain(const QList<MarkdownRun> &runs);
