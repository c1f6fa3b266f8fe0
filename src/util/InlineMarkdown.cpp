#include "util/InlineMarkdown.h"

#include "util/InlineMarkdownRuns.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <vector>

// Our own parser (Qt's Markdown reader is block-level and would turn "# " into
// a heading): one pass into tokens, then delimiter matching with stacks, so
// the work stays linear however the markers are arranged.

namespace {

enum class Tok { Text, Delim, Code };

// A token is a range of the source: its text (a code span's content), the
// link it stands in (an index into the parser's targets, -1 for none) and, for
// a delimiter run, its character and how it can be used. Kept small: a long
// text has a token every few characters.
struct Token {
    qsizetype start = 0;
    qsizetype len = 0;
    int target = -1;
    char16_t ch = 0;
    Tok kind = Tok::Text;
    bool canOpen = false;
    bool canClose = false;
    bool matched = false;
    // Style changes applied by the token's one matched pair (difference array).
    qint8 bold = 0, italic = 0, strike = 0;
};

// A link target: a range of the source.
struct Target {
    qsizetype start;
    qsizetype len;
};

bool isWs(QChar c) { return c.isSpace(); }

bool isPunct(QChar c) { return c.isPunct() || c.isSymbol(); }

// An opening bracket and its closer (-1 for none).
struct Pair {
    qsizetype open;
    qsizetype close;
};

class Parser {
public:
    explicit Parser(const QString &s) : m_s(s) {}

    void tokenize(qsizetype from, qsizetype to, int target, bool allowLinks)
    {
        // One pass over the range: backtick runs by length, so a code span's
        // closer is found by a cursor that only moves forward; "[" and "(" with
        // their closers by a stack each ("(" pairs never span white space).
        struct Run { qsizetype pos; int len; };
        std::vector<Run> ticks;
        std::vector<Pair> brackets, parens;
        qsizetype markers = 0;  // runs of characters that can end a text token
        {
            std::vector<size_t> bracketStack, parenStack;
            for (qsizetype i = from; i < to;) {
                const char16_t c = m_s[i].unicode();
                if (c == u'`') {
                    qsizetype j = i;
                    while (j < to && m_s[j] == u'`')
                        ++j;
                    ticks.push_back({i, int(j - i)});
                    i = j;
                    continue;
                }
                if ((c == u'*' || c == u'_' || c == u'~' || c == u'[') && (i == from || m_s[i - 1] != c))
                    ++markers;
                if (allowLinks) {
                    if (c == u'[') {
                        bracketStack.push_back(brackets.size());
                        brackets.push_back({i, -1});
                    } else if (c == u']' && !bracketStack.empty()) {
                        brackets[bracketStack.back()].close = i;
                        bracketStack.pop_back();
                    } else if (c == u'(') {
                        parenStack.push_back(parens.size());
                        parens.push_back({i, -1});
                    } else if (c == u')') {
                        if (!parenStack.empty()) {
                            parens[parenStack.back()].close = i;
                            parenStack.pop_back();
                        }
                    } else if (!parenStack.empty() && isWs(m_s[i])) {
                        parenStack.clear();
                    }
                }
                ++i;
            }
        }
        // Each marker or backtick run gives at most a token and the text before it.
        if (allowLinks)
            m_tokens.reserve(m_tokens.size() + size_t(2 * (markers + qsizetype(ticks.size()))) + 1);
        size_t tickIndex = 0;
        size_t bracketIndex = 0;
        std::vector<size_t> nextSameLen; // per run: index of the next run of the same length
        nextSameLen.assign(ticks.size(), size_t(-1));
        {
            std::vector<size_t> lastOfLen;
            for (size_t k = ticks.size(); k-- > 0;) {
                const size_t len = size_t(ticks[k].len);
                if (lastOfLen.size() <= len)
                    lastOfLen.resize(len + 1, size_t(-1));
                nextSameLen[k] = lastOfLen[len];
                lastOfLen[len] = k;
            }
        }

        // Plain text since pendingStart (-1: none); the text between jumps is
        // always one range of the source.
        qsizetype pendingStart = -1;
        auto push = [&](Tok kind, qsizetype start, qsizetype len) -> Token & {
            Token &t = m_tokens.emplace_back();
            t.kind = kind;
            t.start = start;
            t.len = len;
            t.target = target;
            return t;
        };
        auto flushText = [&](qsizetype end) {
            if (pendingStart >= 0 && end > pendingStart)
                push(Tok::Text, pendingStart, end - pendingStart);
            pendingStart = -1;
        };
        auto keep = [&](qsizetype at) {
            if (pendingStart < 0)
                pendingStart = at;
        };

        qsizetype i = from;
        while (i < to) {
            const QChar c = m_s[i];
            if (c == u'`') {
                while (tickIndex < ticks.size() && ticks[tickIndex].pos < i)
                    ++tickIndex;
                const Run open = ticks[tickIndex];
                const size_t close = nextSameLen[tickIndex];
                if (close != size_t(-1)) {
                    flushText(i);
                    push(Tok::Code, open.pos + open.len, ticks[close].pos - open.pos - open.len);
                    i = ticks[close].pos + ticks[close].len;
                    tickIndex = close + 1;
                } else {
                    keep(i);
                    i += open.len;
                    ++tickIndex;
                }
                continue;
            }
            if (allowLinks && c == u'[') {
                while (bracketIndex < brackets.size() && brackets[bracketIndex].open < i)
                    ++bracketIndex;
                const qsizetype close = brackets[bracketIndex].close;
                if (close > i && close + 1 < to && m_s[close + 1] == u'(') {
                    const auto paren = std::lower_bound(parens.cbegin(), parens.cend(), close + 1,
                                                        [](const Pair &p, qsizetype at) { return p.open < at; });
                    const qsizetype parenClose = paren->close;
                    // A non-empty target.
                    if (parenClose > close + 2) {
                        flushText(i);
                        m_targets.push_back({close + 2, parenClose - close - 2});
                        tokenize(i + 1, close, int(m_targets.size()) - 1, false);
                        i = parenClose + 1;
                        continue;
                    }
                }
            }
            if (c == u'*' || c == u'_' || c == u'~') {
                qsizetype j = i;
                while (j < to && m_s[j] == c)
                    ++j;
                const int len = int(j - i);
                const QChar before = i > from ? m_s[i - 1] : QChar(u' ');
                const QChar after = j < to ? m_s[j] : QChar(u' ');
                // Flanking as in CommonMark: an opener is followed by no white
                // space, a closer preceded by none; "_" never works inside a word.
                bool leftFlank = !isWs(after) && (!isPunct(after) || isWs(before) || isPunct(before));
                bool rightFlank = !isWs(before) && (!isPunct(before) || isWs(after) || isPunct(after));
                bool canOpen = leftFlank, canClose = rightFlank;
                if (c == u'_') {
                    canOpen = leftFlank && (!rightFlank || isPunct(before));
                    canClose = rightFlank && (!leftFlank || isPunct(after));
                }
                if (c == u'~' && len != 2)
                    canOpen = canClose = false;
                if (canOpen || canClose) {
                    flushText(i);
                    Token &t = push(Tok::Delim, i, len);
                    t.ch = c.unicode();
                    t.canOpen = canOpen;
                    t.canClose = canClose;
                } else {
                    keep(i);
                }
                i = j;
                continue;
            }
            keep(i);
            ++i;
        }
        flushText(to);
    }

    // Pairs each closer with the latest opener of the same character and run
    // length; openers left inside a pair become literal.
    void matchDelimiters()
    {
        // Every opener gets a slot that is never reused; live holds the slots
        // of openers still open, innermost last.
        std::vector<size_t> slotToken;
        std::vector<bool> alive;
        std::vector<size_t> live;
        QHash<quint64, std::vector<size_t>> stacks; // per marker (character and length): slots
        for (size_t k = 0; k < m_tokens.size(); ++k) {
            Token &t = m_tokens[k];
            if (t.kind != Tok::Delim)
                continue;
            const quint64 marker = (quint64(t.ch) << 48) | quint64(t.len);
            if (t.canClose) {
                auto &st = stacks[marker];
                while (!st.empty() && !alive[st.back()])
                    st.pop_back();
                if (!st.empty()) {
                    const size_t slot = st.back();
                    st.pop_back();
                    // Openers inside this pair are dropped: their markers stay literal.
                    while (!live.empty()) {
                        const size_t top = live.back();
                        live.pop_back();
                        alive[top] = false;
                        if (top == slot)
                            break;
                    }
                    Token &o = m_tokens[slotToken[slot]];
                    o.matched = t.matched = true;
                    const bool isStrike = t.ch == u'~';
                    const int b = !isStrike && t.len >= 2;
                    const int it = !isStrike && t.len % 2 == 1;
                    o.bold += b; o.italic += it; o.strike += isStrike;
                    t.bold -= b; t.italic -= it; t.strike -= isStrike;
                    continue;
                }
            }
            if (t.canOpen) {
                slotToken.push_back(k);
                alive.push_back(true);
                live.push_back(slotToken.size() - 1);
                stacks[marker].push_back(slotToken.size() - 1);
            }
        }
    }

    // The runs: neighbouring text of the same style and link merged, code
    // spans each on their own.
    InlineRuns::Text runs() const
    {
        InlineRuns::Text out;
        out.shown.reserve(m_s.size());
        out.runs.reserve(m_tokens.size());
        int bold = 0, italic = 0, strike = 0;
        int interned = -1;  // the last target added to the links
        for (const Token &t : m_tokens) {
            if (t.kind == Tok::Delim && t.matched) {
                bold += t.bold;
                italic += t.italic;
                strike += t.strike;
                continue;
            }
            const QStringView text = QStringView(m_s).mid(t.start, t.len);
            const QStringView link = t.target < 0 ? QStringView()
                                                  : QStringView(m_s).mid(m_targets[size_t(t.target)].start,
                                                                         m_targets[size_t(t.target)].len);
            const bool code = t.kind == Tok::Code;
            if (!out.runs.empty()) {
                InlineRuns::Run &last = out.runs.back();
                const bool sameLink = last.link < 0 ? link.isEmpty() : out.links[size_t(last.link)] == link;
                if (!last.code && !code && last.bold == (bold > 0) && last.italic == (italic > 0)
                    && last.strike == (strike > 0) && sameLink) {
                    out.shown.append(text);
                    last.len += text.size();
                    continue;
                }
            }
            if (text.isEmpty() && !code)
                continue;
            InlineRuns::Run r;
            r.start = out.shown.size();
            r.len = text.size();
            r.bold = bold > 0;
            r.italic = italic > 0;
            r.strike = strike > 0;
            r.code = code;
            if (!link.isEmpty()) {
                if (t.target != interned) {
                    out.links.push_back(link.toString());
                    interned = t.target;
                }
                r.link = int(out.links.size()) - 1;
            }
            out.shown.append(text);
            out.runs.push_back(r);
        }
        return out;
    }

private:
    const QString &m_s;
    std::vector<Token> m_tokens;
    std::vector<Target> m_targets;
};

QString escaped(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

bool isSafeLink(const QString &target)
{
    const QUrl url(target, QUrl::TolerantMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

} // namespace

InlineRuns::Text InlineRuns::parse(const QString &source)
{
    Parser p(source);
    p.tokenize(0, source.size(), -1, true);
    p.matchDelimiters();
    return p.runs();
}

QList<MarkdownRun> inlineMarkdown(const QString &text)
{
    const InlineRuns::Text parsed = InlineRuns::parse(text);
    QList<MarkdownRun> out;
    out.reserve(qsizetype(parsed.runs.size()));
    for (const InlineRuns::Run &r : parsed.runs)
        out.append(parsed.markdownRun(r));
    return out;
}

QString toStyledTextLinksPlain(const QList<MarkdownRun> &runs)
{
    // Tags that Qt Quick's StyledText knows: <tt> stands for code, <s> for strike-through.
    QString html;
    for (const MarkdownRun &r : runs) {
        QString piece = escaped(r.text);
        if (r.code)
            piece = QStringLiteral("<tt>") + piece + QStringLiteral("</tt>");
        if (r.strike)
            piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        if (r.italic)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (r.bold)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        html += piece;
    }
    return html;
}

namespace {

// Appends `text` escaped for StyledText, with line breaks as <br> when asked
// (without, as QString::toHtmlEscaped() does: an attribute value). The pieces
// between special characters are appended whole.
void appendEscaped(QString &html, QStringView text, bool lineBreaks)
{
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c > u'>')
            continue;
        QStringView with;
        qsizetype width = 1;
        switch (c) {
        case u'<':
            with = QStringView(u"&lt;");
            break;
        case u'>':
            with = QStringView(u"&gt;");
            break;
        case u'&':
            with = QStringView(u"&amp;");
            break;
        case u'"':
            with = QStringView(u"&quot;");
            break;
        case u'\r':
            if (!lineBreaks)
                continue;
            if (i + 1 < n && text[i + 1] == u'\n') {
                with = QStringView(u"<br>");
                width = 2;
                break;
            }
            continue;
        case u'\n':
            if (!lineBreaks)
                continue;
            with = QStringView(u"<br>");
            break;
        default:
            continue;
        }
        html.append(text.mid(from, i - from));
        html.append(with);
        i += width - 1;
        from = i + 1;
    }
    html.append(text.mid(from));
}

void appendStyleAttribute(QString &html, QStringView colorName, std::optional<bool> underline)
{
    html += QStringView(u" style=\"");
    if (!colorName.isEmpty()) {
        html += QStringView(u"color:");
        html += colorName;
        html += QChar(u';');
    }
    if (underline)
        html += *underline ? QStringView(u"text-decoration:underline;") : QStringView(u"text-decoration:none;");
    html += QChar(u'"');
}

QString colorNameOf(const QColor &color)
{
    return color.isValid() ? color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb) : QString();
}

// Appends the runs as StyledText, each run's tags written straight into `html`.
void appendStyledText(QString &html, const QList<MarkdownRun> &runs)
{
    QColor lastColor;
    QString lastColorName;
    for (const MarkdownRun &r : runs) {
        if (r.color != lastColor) {
            lastColor = r.color;
            lastColorName = colorNameOf(r.color);
        }
        QString href;
        if (!r.link.isEmpty())
            href = r.ownLink ? r.link : InlineRuns::safeHref(r.link);
        InlineRuns::appendStyledRun(html, r.text, r.bold, r.italic, r.strike, r.code, href, lastColorName,
                                    r.underline);
    }
}

qsizetype styledSizeGuess(const QList<MarkdownRun> &runs)
{
    qsizetype n = 64;
    for (const MarkdownRun &r : runs)
        n += r.text.size() + (r.link.isEmpty() && !r.color.isValid() ? 8 : 96 + r.link.size());
    return n;
}

} // namespace

QString toStyledText(const QList<MarkdownRun> &runs)
{
    QString html;
    html.reserve(styledSizeGuess(runs));
    appendStyledText(html, runs);
    return html;
}

QString toStyledTextPreWrap(const QList<MarkdownRun> &runs)
{
    QString html;
    html.reserve(styledSizeGuess(runs) + 48);
    html += QStringView(u"<span style=\"white-space:pre-wrap\">");
    appendStyledText(html, runs);
    html += QStringView(u"</span>");
    return html;
}

void InlineRuns::appendStyledRun(QString &html, QStringView text, bool bold, bool italic, bool strike, bool code,
                                 QStringView href, QStringView colorName, std::optional<bool> underline)
{
    const bool styled = !colorName.isEmpty() || underline;
    if (!href.isEmpty()) {
        html += QStringView(u"<a href=\"");
        appendEscaped(html, href, false);
        html += QChar(u'"');
        if (styled)
            appendStyleAttribute(html, colorName, underline);
        html += QChar(u'>');
    }
    if (styled) {
        html += QStringView(u"<span");
        appendStyleAttribute(html, colorName, underline);
        html += QChar(u'>');
    }
    if (bold)
        html += QStringView(u"<b>");
    if (italic)
        html += QStringView(u"<i>");
    if (strike)
        html += QStringView(u"<s>");
    if (code)
        html += QStringView(u"<code>");
    appendEscaped(html, text, true);
    if (code)
        html += QStringView(u"</code>");
    if (strike)
        html += QStringView(u"</s>");
    if (italic)
        html += QStringView(u"</i>");
    if (bold)
        html += QStringView(u"</b>");
    if (styled)
        html += QStringView(u"</span>");
    if (!href.isEmpty())
        html += QStringView(u"</a>");
}

QString InlineRuns::safeHref(const QString &link)
{
    if (link.isEmpty() || !isSafeLink(link))
        return {};
    return QString::fromLatin1(QUrl(link, QUrl::TolerantMode).toEncoded());
}
