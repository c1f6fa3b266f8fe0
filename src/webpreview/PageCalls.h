// The texts the preview evaluates in the page script's world. Each starts with
// a presence test, so a page without the page script ignores it. Pin ids come
// from page messages: they are written as escaped single-quoted literals, never
// verbatim.
#pragma once

#include <QString>
#include <QStringList>

namespace PageCalls {

// A JavaScript single-quoted string literal, quotes included: backslash, the
// quote, CR, LF, U+2028, U+2029 and every other control character escaped.
QString literal(const QString &text);

QString setMode(bool on);
QString finalize(const QString &id, int number);
QString remove(const QString &id);
// Labels each id's pin with its position in the list, counted from 1.
QString renumber(const QStringList &ids);

} // namespace PageCalls
