#include "util/ModelNames.h"

#include <QStringList>

namespace {

bool allNumeric(const QString &s)
{
    for (const QChar c : s)
        if (!c.isNumber())
            return false;
    return true;
}

// First letter of each space-separated word upper case, the rest lower case.
QString capitalised(const QString &s)
{
    QString out = s.toLower();
    bool wordStart = true;
    for (QChar &c : out) {
        if (c == u' ') {
            wordStart = true;
            continue;
        }
        if (wordStart)
            c = c.toUpper();
        wordStart = false;
    }
    return out;
}

} // namespace

QString shortModel(const QString &id)
{
    // The base: the text before the first "[" (a context-size suffix such as "[1m]").
    const QStringList cut = id.split(u'[', Qt::SkipEmptyParts);
    const QString base = cut.isEmpty() ? id : cut.first();

    QString family;
    QStringList version;
    for (const QString &piece : base.split(u'-', Qt::SkipEmptyParts)) {
        if (allNumeric(piece)) {
            if (piece.size() > 2)
                break; // a date stamp
            version.append(piece);
            continue;
        }
        if (!version.isEmpty())
            break; // a word after the version is never shown
        if (piece.toLower() == u"claude")
            continue;
        family = capitalised(piece);
    }
    if (version.isEmpty())
        return base;
    const QString numbers = version.join(u'.');
    return family.isEmpty() ? numbers : family + u' ' + numbers;
}

QString modelBadgeText(const QString &model, Config::CCEffort effort)
{
    return shortModel(model) + u' ' + effort.shortLabel();
}
