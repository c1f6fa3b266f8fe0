#include "util/InlineMarkdown.h"

#include <QHash>
#include <QUrl>

#include <vector>

// Our own parser (Qt's Markdown reader is block-level and would turn "# " into
// a heading): one pass into tokens, then delimiter matching with stacks, so
// the work stays linear however the markers are arranged.

namespace {

enum class Tok { Text, Delim, Code };

struct Token {
    Tok kind = Tok::Text;
    QString text;
    QChar ch;        // delimiter character
    int len = 0;     // delimiter run length
    bool canOpen = false;
    bool canClose = false;
    bool matched = false;
    QString link;
    // Style counters applied by matched pairs (difference array).
    int bold = 0, italic = 0, strike = 0;
};

bool isWs(QChar c) { return c.isSpace(); }

bool isPunct(QChar c) { return c.isPunct() || c.isSymbol(); }

// Matching pairs of one kind of bracket, skipping none: an O(n) stack pass.
std::vector<qsizetype> matchPairs(const QString &s, qsizetype from, qsizetype to, QChar open, QChar close, bool breakOnSpace)
{
    std::vector<qsizetype> match(size_t(to - from), -1);
    std::vector<qsizetype> stack;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = s[i];
        if (breakOnSpace && isWs(c)) {
            stack.clear();
        } else if (c == open) {
            stack.push_back(i);
        } else if (c == close && !stack.empty()) {
            match[size_t(stack.back() - from)] = i;
            stack.pop_back();
        }
    }
    return match;
}

class Parser {
public:
    explicit Parser(const QString &s) : m_s(s) {}

    void tokenize(qsizetype from, qsizetype to, const QString &link, bool allowLinks)
    {
        // Backtick runs by length, so a code span's closer is found by a cursor that only moves forward.
        struct Run { qsizetype pos; int len; };
        std::vector<Run> ticks;
        for (qsizetype i = from; i < to;) {
            if (m_s[i] == u'`') {
                qsizetype j = i;
                while (j < to && m_s[j] == u'`')
                    ++j;
                ticks.push_back({i, int(j - i)});
                i = j;
            } else {
                ++i;
            }
        }
        std::vector<qsizetype> brackets, parens;
        if (allowLinks) {
            brackets = matchPairs(m_s, from, to, u'[', u']', false);
            parens = matchPairs(m_s, from, to, u'(', u')', true);
        }
        size_t tickIndex = 0;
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

        QString pending;
        auto flushText = [&] {
            if (!pending.isEmpty()) {
                Token t;
                t.kind = Tok::Text;
                t.text = pending;
                t.link = link;
                m_tokens.push_back(std::move(t));
                pending.clear();
            }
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
                    flushText();
                    Token t;
                    t.kind = Tok::Code;
                    t.text = m_s.mid(open.pos + open.len, ticks[close].pos - open.pos - open.len);
                    t.link = link;
                    m_tokens.push_back(std::move(t));
                    i = ticks[close].pos + ticks[close].len;
                    tickIndex = close + 1;
                } else {
                    pending += m_s.mid(i, open.len);
                    i += open.len;
                    ++tickIndex;
                }
                continue;
            }
            if (allowLinks && c == u'[') {
                const qsizetype close = brackets[size_t(i - from)];
                if (close > i && close + 1 < to && m_s[close + 1] == u'(') {
                    const qsizetype parenClose = parens[size_t(close + 1 - from)];
                    if (parenClose > close + 1) {
                        const QString target = m_s.mid(close + 2, parenClose - close - 2);
                        if (!target.isEmpty()) {
                            flushText();
                            tokenize(i + 1, close, target, false);
                            i = parenClose + 1;
                            continue;
                        }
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
                    flushText();
                    Token t;
                    t.kind = Tok::Delim;
                    t.text = m_s.mid(i, len);
                    t.ch = c;
                    t.len = len;
                    t.canOpen = canOpen;
                    t.canClose = canClose;
                    t.link = link;
                    m_tokens.push_back(std::move(t));
                } else {
                    pending += m_s.mid(i, len);
                }
                i = j;
                continue;
            }
            pending += c;
            ++i;
        }
        flushText();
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
        QHash<QString, std::vector<size_t>> stacks; // per marker text: slots
        for (size_t k = 0; k < m_tokens.size(); ++k) {
            Token &t = m_tokens[k];
            if (t.kind != Tok::Delim)
                continue;
            if (t.canClose) {
                auto &st = stacks[t.text];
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
                stacks[t.text].push_back(slotToken.size() - 1);
            }
        }
    }

    QList<MarkdownRun> runs() const
    {
        QList<MarkdownRun> out;
        int bold = 0, italic = 0, strike = 0;
        for (const Token &t : m_tokens) {
            MarkdownRun r;
            if (t.kind == Tok::Delim && t.matched) {
                bold += t.bold;
                italic += t.italic;
                strike += t.strike;
                continue;
            }
            r.text = t.text;
            r.bold = bold > 0;
            r.italic = italic > 0;
            r.strike = strike > 0;
            r.code = t.kind == Tok::Code;
            r.link = t.link;
            if (!out.isEmpty()) {
                MarkdownRun &last = out.last();
                if (!last.code && !r.code && last.bold == r.bold && last.italic == r.italic
                    && last.strike == r.strike && last.link == r.link) {
                    last.text += r.text;
                    continue;
                }
            }
            if (!r.text.isEmpty() || r.code)
                out.append(r);
        }
        return out;
    }

private:
    const QString &m_s;
    std::vector<Token> m_tokens;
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

QList<MarkdownRun> inlineMarkdown(const QString &text)
{
    Parser p(text);
    p.tokenize(0, text.size(), QString(), true);
    p.matchDelimiters();
    return p.runs();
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

// Appends `text` escaped for StyledText, line breaks as <br>.
void appendEscaped(QString &html, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '<':
            html += QLatin1String("&lt;");
            break;
        case '>':
            html += QLatin1String("&gt;");
            break;
        case '&':
            html += QLatin1String("&amp;");
            break;
        case '"':
            html += QLatin1String("&quot;");
            break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                html += QLatin1String("<br>");
                ++i;
            } else {
                html += c;
            }
            break;
        case '\n':
            html += QLatin1String("<br>");
            break;
        default:
            html += c;
        }
    }
}

// Appends the runs as StyledText, each run's tags written straight into `html`.
void appendStyledText(QString &html, const QList<MarkdownRun> &runs)
{
    for (const MarkdownRun &r : runs) {
        QString styleAttr;
        if (r.color.isValid() || r.underline) {
            styleAttr = QStringLiteral(" style=\"");
            if (r.color.isValid())
                styleAttr += QStringLiteral("color:")
                    + r.color.name(r.color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb) + QLatin1Char(';');
            if (r.underline)
                styleAttr += *r.underline ? QStringLiteral("text-decoration:underline;")
                                          : QStringLiteral("text-decoration:none;");
            styleAttr += QLatin1Char('"');
        }
        QString href;
        if (!r.link.isEmpty() && r.ownLink)
            href = r.link;
        else if (!r.link.isEmpty() && isSafeLink(r.link))
            href = QString::fromLatin1(QUrl(r.link, QUrl::TolerantMode).toEncoded());
        if (!href.isEmpty()) {
            html += QLatin1String("<a href=\"") + href.toHtmlEscaped() + QLatin1Char('"') + styleAttr + QLatin1Char('>');
        }
        if (!styleAttr.isEmpty())
            html += QLatin1String("<span") + styleAttr + QLatin1Char('>');
        if (r.bold)
            html += QLatin1String("<b>");
        if (r.italic)
            html += QLatin1String("<i>");
        if (r.strike)
            html += QLatin1String("<s>");
        if (r.code)
            html += QLatin1String("<code>");
        appendEscaped(html, r.text);
        if (r.code)
            html += QLatin1String("</code>");
        if (r.strike)
            html += QLatin1String("</s>");
        if (r.italic)
            html += QLatin1String("</i>");
        if (r.bold)
            html += QLatin1String("</b>");
        if (!styleAttr.isEmpty())
            html += QLatin1String("</span>");
        if (!href.isEmpty())
            html += QLatin1String("</a>");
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
    html += QLatin1String("<span style=\"white-space:pre-wrap\">");
    appendStyledText(html, runs);
    html += QLatin1String("</span>");
    return html;
}
