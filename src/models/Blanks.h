// Blanks: the space separators (Unicode Zs) and the tab. Line breaks, form
// feeds and vertical tabs are not blanks. Every "spaces and tabs" rule of the
// app (trimming a status line, a marker's value, a server label) uses these.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <QTextBoundaryFinder>

inline bool isBlank(QChar c)
{
    return c == u'\t' || c == u' ' || (c.unicode() > 0x7F && c.category() == QChar::Separator_Space);
}

// The text without its leading and trailing blanks.
inline QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

inline QString trimBlanks(const QString &s)
{
    const QStringView t = trimBlanks(QStringView(s));
    return t.size() == s.size() ? s : t.toString();
}

// Each word (split at single spaces, empty words kept) with its first
// user-perceived character in upper case ("ß" -> "SS"); the rest as typed.
inline QString capitalizedWords(const QString &s)
{
    QStringList words = s.split(QLatin1Char(' '));
    for (QString &w : words) {
        if (w.isEmpty())
            continue;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, w);
        const qsizetype end = finder.toNextBoundary();
        const qsizetype first = end > 0 ? end : 1;
        w = w.left(first).toUpper() + w.mid(first);
    }
    return words.join(QLatin1Char(' '));
}
