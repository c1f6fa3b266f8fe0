// A message's shown text as blocks: runs of ordinary text and Markdown tables.
// Only tables are recognised here; inline Markdown stays in the blocks (and in
// the cells) as written, for the styling to read.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct MessageBlock {
    enum Kind { Text, Table };
    enum Align { Leading, Center, Trailing };
    Kind kind = Text;
    QString text;                 // Text
    QStringList header;           // Table: at least one cell, the column count
    QList<QStringList> rows;      // Table: each as long as the header
    QList<Align> aligns;          // Table: one per column
    bool operator==(const MessageBlock &) const = default;

    static MessageBlock textBlock(QString text);
};

// The blocks of a text in order, never empty. A text without "|" is one text
// block holding it unchanged; otherwise text blocks are trimmed and never empty.
QList<MessageBlock> parseMessageBlocks(const QString &text);
// The cells of one table line: one edge pipe dropped at each end, "\" escapes
// the next character, cells trimmed of spaces and tabs. At least one cell.
QStringList splitTableRow(QStringView line);
// A delimiter line: every cell holds a "-" and only "-" and ":".
bool isTableDelimiter(QStringView line);
// The alignments of `count` columns read from a delimiter line.
QList<MessageBlock::Align> tableAlignments(QStringView line, qsizetype count);
// 1 to 8 user-perceived characters, all emoji, white space ignored.
bool isEmojiOnly(const QString &text);
