/*
 * Finds web links in text and can swap them for a short display form. The text is cut into tokens
 * at white space, angle brackets and double quotes; a token with a scheme before "://" gives at
 * most one scheme link, and whatever else it holds before that scheme, or a whole token without
 * one, is searched for bare domains. Both paths share the trimming of trailing punctuation and
 * keep a hit only if QUrl finds it valid with a host. Positions refer to the text as passed in,
 * which lets the display form be spliced in between untouched stretches.
 */
#include "util/Links.h"

#include <algorithm>

#include <QSet>

// Written by hand: Qt has no link detector, and a regular expression over
// whole messages is harder to keep linear than this single pass.

namespace {

// ASCII only, unlike QChar::isLetterOrNumber: a bare domain with other letters, such as
// "münchen.de", therefore gives no link, not even for a part of it.
bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool isAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A link ends at white space, and at characters that cannot stand in a URL
// unescaped and usually close it ("<https://…>", quoted links).
bool endsLink(QChar c)
{
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"';
}

bool isSchemeChar(QChar c) { return isAsciiAlnum(c) || c == u'+' || c == u'.' || c == u'-'; }

bool isHostChar(QChar c) { return isAsciiAlnum(c) || c == u'-' || c == u'.'; }

// Drops trailing ".,;:!?" and an unbalanced closing parenthesis, repeatedly.
qsizetype trimmedEnd(const QString &text, qsizetype start, qsizetype end)
{
    // Counted once up front and adjusted while trimming, so that the loop below needs no recount
    // and stays linear.
    qsizetype open = 0, close = 0;
    for (qsizetype i = start; i < end; ++i) {
        if (text[i] == u'(')
            ++open;
        else if (text[i] == u')')
            ++close;
    }
    while (end > start) {
        const QChar c = text[end - 1];
        if (c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?') {
            --end;
        } else if (c == u')' && close > open) {
            --close;
            --end;
        } else {
            break;
        }
    }
    return end;
}

} // namespace

LinkDetector::LinkDetector() = default;

const LinkDetector &LinkDetector::shared()
{
    static const LinkDetector detector;
    return detector;
}

bool LinkDetector::isKnownTld(QStringView label) const
{
    // Common top-level domains; those read as source-file extensions (py, rs,
    // sh, md, cc, pl, so, in, am, ml, ps, mk, tf, gd …) are left out on purpose.
    static const QSet<QString> tlds = [] {
        const char *list[] = {
            "com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "name", "pro",
            "io", "co", "ai", "app", "dev", "me", "tv", "fm", "ly", "gg", "to", "is", "xyz",
            "online", "site", "tech", "store", "blog", "cloud", "page", "news", "shop", "art",
            "design", "agency", "studio", "digital", "network", "systems", "email", "link",
            "live", "life", "world", "today", "website", "space", "fun", "club", "top",
            "us", "uk", "de", "fr", "es", "it", "nl", "be", "ch", "at", "se", "no", "dk", "fi",
            "pt", "ie", "is", "gr", "cz", "sk", "hu", "ro", "bg", "hr", "si", "lt", "lv", "ee",
            "lu", "li", "mc", "eu", "ru", "ua", "by", "tr", "il", "ae", "sa", "qa", "jp", "cn",
            "kr", "tw", "hk", "sg", "my", "th", "vn", "id", "ph", "au", "nz", "ca", "mx", "br",
            "ar", "cl", "pe", "uy", "za", "ng", "ke", "eg", "ma",
        };
        QSet<QString> s;
        for (const char *t : list)
            s.insert(QString::fromLatin1(t));
        return s;
    }();
    // The table is in lower case, so the label is folded first and "COM" matches as well.
    return tlds.contains(label.toString().toLower());
}

void LinkDetector::findBareDomains(const QString &text, qsizetype from, qsizetype to, QList<WebLink> &out) const
{
    qsizetype i = from;
    while (i < to) {
        const QChar c = text[i];
        const bool startsHere = isAsciiAlnum(c)
            && (i == 0 || !(text[i - 1].isLetterOrNumber() || text[i - 1] == u'.' || text[i - 1] == u'-'
                            || text[i - 1] == u'_' || text[i - 1] == u'@'));
        if (!startsHere) {
            ++i;
            continue;
        }
        qsizetype hostEnd = i;
        while (hostEnd < to && isHostChar(text[hostEnd]))
            ++hostEnd;
        // The host ends on its last letter or digit.
        qsizetype labelsEnd = hostEnd;
        // Takes the full stop of a sentence off the host: "example.com." is judged as
        // "example.com".
        while (labelsEnd > i && !isAsciiAlnum(text[labelsEnd - 1]))
            --labelsEnd;
        const QStringView host(text.constData() + i, labelsEnd - i);
        const qsizetype lastDot = host.lastIndexOf(u'.');
        bool ok = lastDot > 0 && !host.contains(u"..");
        if (ok) {
            const QStringView tld = host.mid(lastDot + 1);
            bool alpha = !tld.isEmpty();
            for (QChar t : tld)
                alpha = alpha && isAsciiAlpha(t);
            const bool www = host.startsWith(u"www.", Qt::CaseInsensitive) && host.count(u'.') >= 2;
            ok = alpha && (www || isKnownTld(tld));
        }
        // A name glued to a letter or directly before "@" (a mail address) is no link.
        const QChar after = labelsEnd < text.size() ? text[labelsEnd] : QChar();
        if (ok && labelsEnd == hostEnd && hostEnd < to && (after == u'@' || after == u'_' || after.isLetterOrNumber()))
            ok = false;
        if (ok && labelsEnd < hostEnd && hostEnd < to && text[hostEnd] == u'@')
            ok = false;
        if (!ok) {
            // A rejected host is skipped as a whole, so its characters are not tried again as
            // further starting points.
            i = hostEnd > i ? hostEnd : i + 1;
            continue;
        }
        qsizetype end = labelsEnd;
        // An optional port, then an optional path, query or fragment up to the segment's end.
        if (end + 1 < to && text[end] == u':' && text[end + 1].isDigit()) {
            // Digits must follow the colon; in "example.com: yes" it stays outside the link.
            qsizetype p = end + 1;
            while (p < to && text[p].isDigit())
                ++p;
            end = p;
        }
        // Everything left in the segment belongs to the path, so "a.com/b.com" is one link and not
        // two.
        if (end < to && (text[end] == u'/' || text[end] == u'?' || text[end] == u'#'))
            end = to;
        end = trimmedEnd(text, i, end);
        const QString found = text.mid(i, end - i);
        // The scheme is added only to the URL; start and length still cover the text as written.
        const QUrl url(QStringLiteral("http://") + found, QUrl::TolerantMode);
        if (url.isValid() && !url.host().isEmpty())
            out.append({i, end - i, url});
        // The host ends on a letter or digit, which trimming never removes, so `end` lies past `i`
        // and the scan moves on.
        i = end > i ? end : i + 1;
    }
}

QList<WebLink> LinkDetector::find(const QString &text) const
{
    QList<WebLink> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (endsLink(text[i])) {
            ++i;
            continue;
        }
        qsizetype tokenEnd = i;
        while (tokenEnd < n && !endsLink(text[tokenEnd]))
            ++tokenEnd;
        // Relative to the token, hence the `i +` below. At 0 nothing stands before "://" and the
        // token is treated as having no scheme.
        const qsizetype sep = QStringView(text).mid(i, tokenEnd - i).indexOf(u"://");
        qsizetype schemeStart = -1;
        if (sep > 0) {
            const qsizetype colon = i + sep;
            qsizetype s = colon;
            while (s > i && isSchemeChar(text[s - 1]))
                --s;
            while (s < colon && !isAsciiAlpha(text[s]))
                ++s;
            if (s < colon)
                schemeStart = s;
        }
        if (schemeStart < 0) {
            findBareDomains(text, i, tokenEnd, out);
            i = tokenEnd;
            continue;
        }
        findBareDomains(text, i, schemeStart, out);
        // A link with a scheme runs to the end of the token; other schemes
        // than http and https are dropped whole.
        const qsizetype colon = i + sep;
        const QString scheme = text.mid(schemeStart, colon - schemeStart).toLower();
        const qsizetype end = trimmedEnd(text, schemeStart, tokenEnd);
        if ((scheme == u"http" || scheme == u"https") && end > colon + 3) {
            const QUrl url(text.mid(schemeStart, end - schemeStart), QUrl::TolerantMode);
            if (url.isValid() && !url.host().isEmpty())
                out.append({schemeStart, end - schemeStart, url});
        }
        i = tokenEnd;
    }
    return out;
}

QList<WebLink> webLinks(const QString &text)
{
    if (text.isEmpty())
        return {};
    return LinkDetector::shared().find(text);
}

QString prettyLink(const QString &link)
{
    QString rest = link;
    const QString lower = link.toLower();
    if (lower.startsWith(QLatin1String("https://")))
        rest = link.mid(8);
    else if (lower.startsWith(QLatin1String("http://")))
        rest = link.mid(7);
    if (rest.toLower().startsWith(QLatin1String("www.")))
        rest = rest.mid(4);
    return rest.toLower();
}

QString displayNormalizedLinks(const QString &text)
{
    QList<WebLink> links = webLinks(text);
    if (links.isEmpty())
        return text;
    // The cursor below only moves forward and needs ascending starts.
    std::stable_sort(links.begin(), links.end(),
                     [](const WebLink &a, const WebLink &b) { return a.start < b.start; });
    QString out;
    qsizetype cursor = 0;
    for (const WebLink &l : std::as_const(links)) {
        if (l.start < cursor)
            continue; // overlapping: the earlier link already covered it
        out += QStringView(text).mid(cursor, l.start - cursor);
        out += prettyLink(text.mid(l.start, l.length));
        cursor = l.start + l.length;
    }
    if (cursor < text.size())
        out += QStringView(text).mid(cursor);
    return out;
}
