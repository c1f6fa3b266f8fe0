#include "util/MessageStyling.h"

#include "util/InlineMarkdownRuns.h"
#include "util/Links.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <map>
#include <vector>

namespace {

const QString kUserLink = QStringLiteral("velloran://user/");
const QString kCopyLink = QStringLiteral("velloran://copy/");

QString colourName(const QColor &c)
{
    return c.isValid() ? c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb) : QString();
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '.'
        || u == '-';
}

using InlineRuns::Run;

// The colours a run can take, read from the palette.
enum Colour : qint8 { NoColour = 0, MentionColour, CodeColour, LinkColour };

QColor colourOf(qint8 colour, const StylePalette &palette)
{
    switch (colour) {
    case MentionColour:
        return palette.mention;
    case CodeColour:
        return palette.code;
    case LinkColour:
        return palette.link;
    default:
        return {};
    }
}

// One change to the characters [start, end) of the shown text: the runs there
// are changed in place, or replaced by one run showing [replStart, replStart +
// replLen) of the replacements.
struct Edit {
    qsizetype start = 0;
    qsizetype end = 0;
    enum Kind { Mention, WebInPlace, WebReplace } kind = Mention;
    int link = -1;
    qsizetype replStart = 0;
    qsizetype replLen = 0;
};

// Applies edits (sorted, not overlapping) in one walk over the runs, splitting
// runs at the edits' edges. The runs all lie in the shown text, in order.
void applyEdits(InlineRuns::Text &t, const std::vector<Edit> &edits)
{
    if (edits.empty())
        return;
    std::vector<Run> out;
    out.reserve(t.runs.size() + 2 * edits.size());
    qsizetype pos = 0;  // shown-text offset of the current run
    size_t e = 0;
    for (const Run &run : t.runs) {
        qsizetype offset = 0;
        const qsizetype len = run.len;
        if (len == 0) {
            out.push_back(run);
            continue;
        }
        while (offset < len) {
            const qsizetype at = pos + offset;
            while (e < edits.size() && edits[e].end <= at)
                ++e;
            if (e >= edits.size() || edits[e].start >= pos + len) {
                Run piece = run;
                piece.start += offset;
                piece.len = len - offset;
                out.push_back(piece);
                break;
            }
            const Edit &edit = edits[e];
            if (edit.start > at) {
                Run piece = run;
                piece.start += offset;
                piece.len = edit.start - at;
                out.push_back(piece);
                offset += edit.start - at;
                continue;
            }
            // Inside the edit.
            const qsizetype take = std::min(edit.end, pos + len) - at;
            if (edit.kind == Edit::WebReplace) {
                if (at == edit.start) {
                    Run r;
                    r.start = edit.replStart;
                    r.len = edit.replLen;
                    r.replaced = true;
                    r.link = edit.link;
                    r.ownLink = true;
                    r.underline = 1;
                    out.push_back(r);
                }
            } else {
                Run piece = run;
                piece.start += offset;
                piece.len = take;
                piece.link = edit.link;
                piece.ownLink = true;
                if (edit.kind == Edit::Mention) {
                    piece.color = MentionColour;
                    piece.bold = true;
                } else {
                    piece.underline = 1;
                }
                out.push_back(piece);
            }
            offset += take;
        }
        pos += len;
    }
    t.runs.swap(out);
}

int addLink(InlineRuns::Text &t, QString link)
{
    t.links.push_back(std::move(link));
    return int(t.links.size()) - 1;
}

void appendCopyLinkEncoded(QString &out, QStringView text);

// The styled runs of a text: inline Markdown, then mentions, code spans' copy
// links, web links and the links' colour and underline.
InlineRuns::Text styledText(const QString &text)
{
    InlineRuns::Text t = InlineRuns::parse(text);

    // Mentions over the shown characters, left to right, without overlap.
    {
        const QStringView plain = t.shown;
        std::vector<Edit> edits;
        QHash<QStringView, int> byName;  // one link per name
        for (qsizetype i = plain.indexOf(u'@'); i >= 0 && i < plain.size(); i = plain.indexOf(u'@', i + 1)) {
            qsizetype j = i + 1;
            while (j < plain.size() && isNameChar(plain[j]))
                ++j;
            if (j == i + 1)
                continue;
            const QStringView name = plain.mid(i + 1, j - i - 1);
            auto known = byName.constFind(name);
            if (known == byName.cend()) {
                QString link;
                link.reserve(kUserLink.size() + name.size());
                link += kUserLink;
                link += name;
                known = byName.insert(name, addLink(t, std::move(link)));
            }
            edits.push_back({i, j, Edit::Mention, *known});
            i = j - 1;
        }
        applyEdits(t, edits);
    }

    // Code runs copy their own text; their colour, no underline.
    QHash<QStringView, int> byCode;  // one link per text
    for (Run &r : t.runs) {
        if (!r.code || r.len == 0)
            continue;
        const QStringView code = t.textOf(r);
        auto known = byCode.constFind(code);
        if (known == byCode.cend()) {
            QString link;
            link.reserve(kCopyLink.size() + r.len * 3);
            link += kCopyLink;
            appendCopyLinkEncoded(link, code);
            known = byCode.insert(code, addLink(t, std::move(link)));
        }
        r.link = *known;
        r.ownLink = true;
        r.underline = 0;
        r.color = CodeColour;
    }

    // Web links found in the source, placed where their text first shows.
    const QList<WebLink> links = webLinks(text);
    if (!links.isEmpty()) {
        std::vector<Edit> edits;
        edits.reserve(size_t(links.size()));
        {
            const QStringView plain = t.shown;
            // The last run starting at or before a shown offset (-1 for none):
            // every run lies in the shown text, in order. The links come mostly in
            // text order, so the search gallops on from the previous answer.
            size_t hint = 0;
            auto runAt = [&](qsizetype offset) {
                const auto startsAfter = [](qsizetype at, const Run &r) { return at < r.start; };
                const size_t n = t.runs.size();
                size_t lo = 0, hi = n;
                if (hint < n && t.runs[hint].start <= offset) {
                    lo = hint;
                    size_t step = 1;
                    hi = lo + 1;
                    while (hi < n && t.runs[hi].start <= offset) {
                        lo = hi;
                        step *= 2;
                        hi = lo + step;
                    }
                    hi = std::min(hi, n);
                } else {
                    hi = std::min(hint, n);
                }
                auto it = std::upper_bound(t.runs.cbegin() + qsizetype(lo), t.runs.cbegin() + qsizetype(hi), offset,
                                           startsAfter);
                const qsizetype found = qsizetype(it - t.runs.cbegin()) - 1;
                if (found >= 0)
                    hint = size_t(found);
                return found;
            };
            auto inOneCopyLink = [&](qsizetype a, qsizetype b) {
                const qsizetype first = runAt(a), last = runAt(b - 1);
                if (first < 0)
                    return false;
                const int link = t.runs[size_t(first)].link;
                if (link < 0 || !t.links[size_t(link)].startsWith(kCopyLink))
                    return false;
                for (qsizetype k = first + 1; k <= last; ++k)
                    if (!t.sameLink(t.runs[size_t(k)].link, link))
                        return false;
                return true;
            };
            // The places taken so far by start: their end and whether linked in place.
            std::map<qsizetype, std::pair<qsizetype, bool>> taken;
            // Per link text: where its search goes on, its short form and its link.
            struct Known {
                qsizetype from = 0;
                QString shortForm;
                int link = -1;
            };
            QHash<QStringView, Known> known;
            for (const WebLink &l : links) {
                const QStringView raw = QStringView(text).mid(l.start, l.length);
                Known &k = known[raw];
                qsizetype search = k.from;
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
                // The same text gives the same link.
                if (k.link < 0) {
                    k.shortForm = prettyLink(raw.toString());
                    k.link = addLink(t, l.url.toString(QUrl::FullyEncoded));
                }
                if (k.shortForm == raw) {
                    if (!taken.count(at)) {
                        edits.push_back({at, end, Edit::WebInPlace, k.link});
                        taken.emplace(at, std::make_pair(end, true));
                    }
                } else {
                    Edit edit{at, end, Edit::WebReplace, k.link};
                    edit.replStart = t.replacements.size();
                    edit.replLen = k.shortForm.size();
                    t.replacements += k.shortForm;
                    edits.push_back(edit);
                    taken.emplace(at, std::make_pair(end, false));
                    k.from = end;
                }
            }
        }
        std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.start < b.start; });
        applyEdits(t, edits);
    }
    return t;
}

// Links take the bubble's tint unless coloured; no underline unless set.
// A Markdown target other than http, https or mailto is no link at all.
void finishLinks(InlineRuns::Text &t, const StylePalette &palette)
{
    std::vector<qint8> allowed(t.links.size(), -1);  // per link not our own: unknown, no, yes
    for (Run &r : t.runs) {
        if (r.link < 0)
            continue;
        if (!r.ownLink) {
            qint8 &ok = allowed[size_t(r.link)];
            if (ok < 0) {
                const QUrl target(t.links[size_t(r.link)], QUrl::TolerantMode);
                const QString scheme = target.scheme().toLower();
                ok = target.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
            }
            if (!ok) {
                r.link = -1;
                continue;
            }
        }
        if (!colourOf(r.color, palette).isValid())
            r.color = LinkColour;
        if (r.underline < 0)
            r.underline = 0;
    }
}

}  // namespace

namespace {

void appendCopyLinkEncoded(QString &out, QStringView text)
{
    static const char hex[] = "0123456789ABCDEF";
    auto appendByte = [&](uchar b) {
        const char16_t escape[3] = {u'%', char16_t(hex[(b >> 4) & 0xF]), char16_t(hex[b & 0xF])};
        out.append(QStringView(escape, 3));
    };
    qsizetype kept = 0;  // start of the letters and digits not yet appended
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) {
                ++i;
                continue;
            }
            out.append(text.mid(kept, i - kept));
            appendByte(uchar(u));
            kept = ++i;
            continue;
        }
        char32_t cp = u;
        qsizetype len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        const bool lone = QChar::isSurrogate(cp);
        if (!lone && (QChar::isLetter(cp) || QChar::isMark(cp) || QChar::isNumber(cp))) {
            i += len;
            continue;
        }
        out.append(text.mid(kept, i - kept));
        // A lone surrogate is written as U+FFFD, as UTF-8 would carry it.
        const QByteArray bytes = lone ? QByteArray("\xEF\xBF\xBD") : text.mid(i, len).toUtf8();
        for (char b : bytes)
            appendByte(uchar(b));
        i += len;
        kept = i;
    }
    out.append(text.mid(kept));
}

}  // namespace

QString copyLinkEncode(const QString &text)
{
    QString out;
    out.reserve(text.size() * 3);
    appendCopyLinkEncoded(out, text);
    return out;
}

QList<MarkdownRun> mentionStyledRuns(const QString &text, bool, const StylePalette &palette)
{
    InlineRuns::Text t = styledText(text);
    finishLinks(t, palette);
    QList<MarkdownRun> out;
    out.reserve(qsizetype(t.runs.size()));
    for (const Run &r : t.runs) {
        MarkdownRun &m = out.emplace_back(t.markdownRun(r));
        m.color = colourOf(r.color, palette);
        if (r.underline >= 0)
            m.underline = r.underline > 0;
        m.ownLink = r.ownLink;
    }
    return out;
}

QString mentionStyled(const QString &text, bool, const StylePalette &palette)
{
    InlineRuns::Text t = styledText(text);
    finishLinks(t, palette);
    // What the renderer writes for each colour and link, made once.
    const QString colourNames[4] = {QString(), colourName(palette.mention), colourName(palette.code),
                                    colourName(palette.link)};
    // The anchor targets, then the output's size from the runs (escapes aside),
    // so that the text is written once into memory of about its size.
    std::vector<QString> hrefs(t.links.size());
    std::vector<bool> hrefMade(t.links.size(), false);
    qsizetype size = 64;  // the text, the tags and the anchors
    for (const Run &r : t.runs) {
        size += r.len;
        const qsizetype style = 9 + (colourNames[r.color].isEmpty() ? 0 : 7 + colourNames[r.color].size())
            + (r.underline < 0 ? 0 : 26);
        const bool styled = !colourNames[r.color].isEmpty() || r.underline >= 0;
        if (r.link >= 0) {
            const size_t k = size_t(r.link);
            if (!r.ownLink && !hrefMade[k]) {
                hrefs[k] = InlineRuns::safeHref(t.links[k]);
                hrefMade[k] = true;
            }
            size += 16 + (r.ownLink ? t.links[k] : hrefs[k]).size() + (styled ? style : 0);
        }
        if (styled)
            size += 14 + style;
        size += (r.bold + r.italic + r.strike) * 7 + r.code * 13;
    }
    QString html;
    html.reserve(size + size / 16);
    html += QStringView(u"<span style=\"white-space:pre-wrap\">");
    for (const Run &r : t.runs) {
        QStringView href;
        if (r.link >= 0)
            href = r.ownLink ? t.links[size_t(r.link)] : hrefs[size_t(r.link)];
        InlineRuns::appendStyledRun(html, t.textOf(r), r.bold, r.italic, r.strike, r.code, href,
                                    colourNames[r.color],
                                    r.underline < 0 ? std::optional<bool>() : std::optional<bool>(r.underline > 0));
    }
    html += QStringView(u"</span>");
    return html;
}
