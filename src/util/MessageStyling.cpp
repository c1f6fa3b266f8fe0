#include "util/MessageStyling.h"

#include "util/Links.h"

#include <QHash>
#include <QUrl>

#include <map>

#include <algorithm>

namespace {

const QString kUserLink = QStringLiteral("velloran://user/");
const QString kCopyLink = QStringLiteral("velloran://copy/");

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.'
        || u == '-';
}

// One change to the characters [start, end) of the shown text: the runs there
// are changed in place, or replaced by one run.
struct Edit {
    qsizetype start = 0;
    qsizetype end = 0;
    enum Kind { Mention, WebInPlace, WebReplace } kind = Mention;
    QString link;
    QString replacement;
};

// Applies edits (sorted, not overlapping) in one walk over the runs, splitting
// runs at the edits' edges.
QList<MarkdownRun> applyEdits(const QList<MarkdownRun> &runs, const QList<Edit> &edits, const StylePalette &palette)
{
    if (edits.isEmpty())
        return runs;
    QList<MarkdownRun> out;
    out.reserve(runs.size() + 2 * edits.size());
    qsizetype pos = 0;  // shown-text offset of the current run piece
    qsizetype e = 0;
    for (const MarkdownRun &run : runs) {
        qsizetype offset = 0;
        const qsizetype len = run.text.size();
        while (offset < len || (len == 0 && offset == 0)) {
            if (len == 0) {
                out.append(run);
                break;
            }
            const qsizetype at = pos + offset;
            while (e < edits.size() && edits[e].end <= at)
                ++e;
            if (e >= edits.size() || edits[e].start >= pos + len) {
                MarkdownRun piece = run;
                piece.text = run.text.mid(offset);
                out.append(std::move(piece));
                break;
            }
            const Edit &edit = edits[e];
            if (edit.start > at) {
                MarkdownRun piece = run;
                piece.text = run.text.mid(offset, edit.start - at);
                out.append(std::move(piece));
                offset += edit.start - at;
                continue;
            }
            // Inside the edit.
            const qsizetype take = std::min(edit.end, pos + len) - at;
            if (edit.kind == Edit::WebReplace) {
                if (at == edit.start) {
                    MarkdownRun r;
                    r.text = edit.replacement;
                    r.link = edit.link;
                    r.ownLink = true;
                    r.underline = true;
                    out.append(std::move(r));
                }
            } else {
                MarkdownRun piece = run;
                piece.text = run.text.mid(offset, take);
                if (edit.kind == Edit::Mention) {
                    piece.color = palette.mention;
                    piece.bold = true;
                    piece.link = edit.link;
                    piece.ownLink = true;
                } else {
                    piece.link = edit.link;
                    piece.ownLink = true;
                    piece.underline = true;
                }
                out.append(std::move(piece));
            }
            offset += take;
        }
        pos += len;
    }
    return out;
}

QString plainOf(const QList<MarkdownRun> &runs)
{
    QString p;
    for (const MarkdownRun &r : runs)
        p += r.text;
    return p;
}

}  // namespace

QString copyLinkEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size();) {
        char32_t cp = text[i].unicode();
        qsizetype len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        const bool lone = QChar::isSurrogate(cp);
        if (!lone && (QChar::isLetter(cp) || QChar::isMark(cp) || QChar::isNumber(cp))) {
            out.append(QStringView(text).mid(i, len));
        } else {
            // A lone surrogate is written as U+FFFD, as UTF-8 would carry it.
            const QByteArray bytes = lone ? QByteArray("\xEF\xBF\xBD") : QStringView(text).mid(i, len).toUtf8();
            for (char b : bytes) {
                out.append(u'%');
                out.append(QLatin1Char(hex[(uchar(b) >> 4) & 0xF]));
                out.append(QLatin1Char(hex[uchar(b) & 0xF]));
            }
        }
        i += len;
    }
    return out;
}

QList<MarkdownRun> mentionStyledRuns(const QString &text, bool, const StylePalette &palette)
{
    QList<MarkdownRun> runs = inlineMarkdown(text);

    // Mentions over the shown characters, left to right, without overlap.
    {
        const QString plain = plainOf(runs);
        QList<Edit> edits;
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (plain[i] != u'@')
                continue;
            qsizetype j = i + 1;
            while (j < plain.size() && isNameChar(plain[j]))
                ++j;
            if (j == i + 1)
                continue;
            edits.append({i, j, Edit::Mention, kUserLink + plain.mid(i + 1, j - i - 1), {}});
            i = j - 1;
        }
        runs = applyEdits(runs, edits, palette);
    }

    // Code runs copy their own text; their colour, no underline.
    for (MarkdownRun &r : runs) {
        if (!r.code || r.text.isEmpty())
            continue;
        r.link = kCopyLink + copyLinkEncode(r.text);
        r.ownLink = true;
        r.underline = false;
        r.color = palette.code;
    }

    // Web links found in the source, placed where their text first shows.
    const QList<WebLink> links = webLinks(text);
    if (!links.isEmpty()) {
        const QString plain = plainOf(runs);
        // Run starts, to read the attributes at a shown offset.
        QList<qsizetype> starts;
        starts.reserve(runs.size());
        qsizetype p = 0;
        for (const MarkdownRun &r : runs) {
            starts.append(p);
            p += r.text.size();
        }
        auto runAt = [&](qsizetype offset) {
            auto it = std::upper_bound(starts.cbegin(), starts.cend(), offset);
            return qsizetype(it - starts.cbegin()) - 1;
        };
        auto inOneCopyLink = [&](qsizetype a, qsizetype b) {
            const qsizetype first = runAt(a), last = runAt(b - 1);
            if (first < 0)
                return false;
            const QString &link = runs[first].link;
            if (!link.startsWith(kCopyLink))
                return false;
            for (qsizetype k = first + 1; k <= last; ++k)
                if (runs[k].link != link)
                    return false;
            return true;
        };
        QList<Edit> edits;
        // The places taken so far by start: their end and whether linked in place.
        std::map<qsizetype, std::pair<qsizetype, bool>> taken;
        QHash<QString, qsizetype> from;
        for (const WebLink &l : links) {
            const QString raw = text.mid(l.start, l.length);
            const QString shortForm = prettyLink(raw);
            qsizetype search = from.value(raw, 0);
            qsizetype at = -1;
            // Past places an earlier link replaced or overlapping edits.
            while (true) {
                at = plain.indexOf(raw, search);
                if (at < 0)
                    break;
                const qsizetype end = at + raw.size();
                bool clash = false;
                auto it = taken.lower_bound(end);
                if (it != taken.begin()) {
                    --it;
                    const bool same = it->first == at && it->second.first == end && it->second.second;
                    clash = it->second.first > at && !same;
                }
                if (!clash)
                    break;
                search = at + 1;
            }
            if (at < 0 || raw.isEmpty())
                continue;
            const qsizetype end = at + raw.size();
            if (inOneCopyLink(at, end))
                continue;
            const QString url = l.url.toString(QUrl::FullyEncoded);
            if (shortForm == raw) {
                if (!taken.count(at)) {
                    edits.append({at, end, Edit::WebInPlace, url, {}});
                    taken.emplace(at, std::make_pair(end, true));
                }
            } else {
                edits.append({at, end, Edit::WebReplace, url, shortForm});
                taken.emplace(at, std::make_pair(end, false));
                from.insert(raw, end);
            }
        }
        std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.start < b.start; });
        runs = applyEdits(runs, edits, palette);
    }

    // Links take the bubble's tint unless coloured; no underline unless set.
    // A Markdown target other than http, https or mailto is no link at all.
    for (MarkdownRun &r : runs) {
        if (r.link.isEmpty())
            continue;
        if (!r.ownLink) {
            const QUrl target(r.link, QUrl::TolerantMode);
            const QString scheme = target.scheme().toLower();
            if (!target.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto")) {
                r.link.clear();
                continue;
            }
        }
        if (!r.color.isValid())
            r.color = palette.link;
        if (!r.underline)
            r.underline = false;
    }
    return runs;
}

QString mentionStyled(const QString &text, bool isMine, const StylePalette &palette)
{
    return toStyledTextPreWrap(mentionStyledRuns(text, isMine, palette));
}
