/*
 * Builds the JavaScript calls as plain text; running them is left to the caller. Ids go through
 * literal(), so a quote or line break in one stays part of the string and cannot end it.
 */
#include "PageCalls.h"

namespace PageCalls {

QString literal(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\'':
            out += QLatin1String("\\'");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString setMode(bool on)
{
    return on ? QStringLiteral("window.__vlSetMode && window.__vlSetMode(true)")
              : QStringLiteral("window.__vlSetMode && window.__vlSetMode(false)");
}

// The number goes in as a bare decimal, the id as a quoted literal.
QString finalize(const QString &id, int number)
{
    return QStringLiteral("window.__vlFinalize && window.__vlFinalize(") + literal(id) + QLatin1Char(',')
           + QString::number(number) + QLatin1Char(')');
}

QString remove(const QString &id)
{
    return QStringLiteral("window.__vlRemove && window.__vlRemove(") + literal(id) + QLatin1Char(')');
}

// The ids "a" and "b" give the object {'a':1,'b':2}, and an empty list gives {}. If an id occurs
// twice, JavaScript keeps the later number.
QString renumber(const QStringList &ids)
{
    QString out = QStringLiteral("window.__vlRenumber && window.__vlRenumber({");
    out.reserve(out.size() + ids.size() * 24 + 2);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += literal(ids.at(i));
        out += QLatin1Char(':');
        out += QString::number(i + 1);
    }
    out += QStringLiteral("})");
    return out;
}

} // namespace PageCalls
