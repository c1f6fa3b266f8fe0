#include "LinkRouter.h"

#include <QStringList>
#include <QUrl>

namespace LinkRouter {

namespace {

QString decodeOnce(const QString &segment)
{
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

} // namespace

Link parse(const QString &raw)
{
    const qsizetype colon = raw.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    const QString scheme = raw.left(colon);
    if (scheme != QLatin1String("velloran")) {
        const QString lower = scheme.toLower();
        if (lower == QLatin1String("http") || lower == QLatin1String("https") || lower == QLatin1String("mailto"))
            return {Kind::Web, raw};
        return {};
    }
    QString rest = raw.mid(colon + 1);
    if (!rest.startsWith(QLatin1String("//")))
        return {};
    rest = rest.mid(2);
    // The host runs to the first "/", "?" or "#".
    qsizetype end = rest.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString host = rest.left(end);
    QString path = rest.mid(end);
    // Query and fragment are not part of the path.
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = path.indexOf(stop);
        if (at >= 0)
            path.truncate(at);
    }

    if (host == QLatin1String("user")) {
        const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        return {Kind::User, decodeOnce(last)};
    }
    if (host == QLatin1String("copy")) {
        // One decoding per segment: a text holding "%41" stays as written.
        QStringList segments = path.mid(path.startsWith(QLatin1Char('/')) ? 1 : 0).split(QLatin1Char('/'));
        for (QString &s : segments)
            s = decodeOnce(s);
        return {Kind::Copy, segments.join(QLatin1Char('/'))};
    }
    if (host == QLatin1String("join"))
        return {Kind::Join, raw};
    return {};
}

} // namespace LinkRouter
