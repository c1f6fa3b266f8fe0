// The inline Markdown parser's own form of its result, shared with the message
// styling: the shown text once, runs as ranges of it (or of texts that replace
// parts of it) and links as indices into one table, so that long texts are
// styled and rendered without a string per run.
#pragma once

#include "util/InlineMarkdown.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace InlineRuns {

struct Run {
    qsizetype start = 0;  // range in the shown text, or in the replacements
    qsizetype len = 0;
    int link = -1;        // index into the links, -1 for none
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    bool ownLink = false;
    bool replaced = false;  // shows a range of the replacements
    qint8 color = 0;      // meaning left to the caller; 0 for none
    qint8 underline = -1; // -1 none, 0 off, 1 on
};

struct Text {
    QString shown;         // the shown text
    QString replacements;  // texts shown in place of parts of it
    std::vector<Run> runs;
    std::vector<QString> links;

    QStringView textOf(const Run &r) const
    {
        return QStringView(r.replaced ? replacements : shown).mid(r.start, r.len);
    }
    // One run as the public record: its text, tags and link.
    MarkdownRun markdownRun(const Run &r) const
    {
        MarkdownRun m;
        m.text = textOf(r).toString();
        m.bold = r.bold;
        m.italic = r.italic;
        m.strike = r.strike;
        m.code = r.code;
        if (r.link >= 0)
            m.link = links[size_t(r.link)];
        return m;
    }
    // Whether two runs' links are the same text (two no-links are too).
    bool sameLink(int a, int b) const
    {
        if (a == b)
            return true;
        if (a < 0 || b < 0)
            return false;
        return links[size_t(a)] == links[size_t(b)];
    }
};

// The runs of `source` exactly as inlineMarkdown() gives them.
Text parse(const QString &source);

// Appends one run as StyledText: an anchor to `href` unless empty (written
// escaped), a span with the colour and underline unless both absent, the
// run's tags and its escaped text with line breaks as <br>.
void appendStyledRun(QString &html, QStringView text, bool bold, bool italic, bool strike, bool code,
                     QStringView href, QStringView colorName, std::optional<bool> underline);
// The anchor target of a link the app did not write: an http, https or mailto
// link encoded, anything else empty (no anchor).
QString safeHref(const QString &link);

}  // namespace InlineRuns
