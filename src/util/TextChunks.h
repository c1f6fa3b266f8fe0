// Cutting a text into pieces of bounded UTF-8 size for the host's write commands,
// never inside a user-perceived character (an extended grapheme cluster: a letter
// with its combining marks, an emoji with its modifiers and joiners, a flag, a
// CR LF pair).
#pragma once

#include <QString>
#include <QStringList>

// The pieces of `text`, in order. A piece closes before a character that would
// take it past `maxBytes`; a single character larger than `maxBytes` is a piece
// of its own. "" gives no piece; joining the pieces gives `text` back.
QStringList chunkUTF8(const QString &text, qsizetype maxBytes);

// The UTF-8 size of a stretch of UTF-16 text (a lone surrogate counts as the
// three bytes of its replacement character).
qsizetype utf8Size(QStringView text);
