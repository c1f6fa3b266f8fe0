// Agent state read out of a message: its kind by the beginning of the text,
// the text as shown, the deploy target and the marker-line getters.
//
// Text is compared in user-perceived characters (extended grapheme clusters):
// a prefix or a searched key counts only where a character boundary lies on
// both sides of it, so "🔐" followed by U+FE0F is not the "🔐" prefix. A CR
// directly before a LF belongs to the line break for the getters, the marker-
// line test and the deploy line. Every reading is linear in the text.
#include "Message.h"

#include "Config.h"
#include "IDCodec.h"
#include "models/Blanks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace {

constexpr QStringView kMsg = u"CCMSG=";
constexpr QStringView kSeen = u"CCSEEN=";
constexpr QStringView kFor = u"CCFOR=";
constexpr QStringView kStart = u"CCSTART=";
constexpr QStringView kTok = u"CCTOK=";
constexpr QStringView kDone = u"CCDONE=";
constexpr QStringView kModel = u"CCMODEL=";
constexpr QStringView kAcct = u"CCACCT=";
constexpr QStringView kEff = u"CCEFF=";
constexpr QStringView kChrome = u"CCCHROME=";
constexpr QStringView kShot = u"CCSHOT=";

// True when a character boundary lies at `pos` of `s` (the ends always count).
// Looks at the code point on each side only, which is exact whenever the
// character at `pos` is neither a regional indicator nor an emoji, as for
// every key, prefix and separator searched here.
bool boundaryAt(QStringView s, qsizetype pos)
{
    if (pos <= 0 || pos >= s.size())
        return true;
    const char16_t l = s[pos - 1].unicode();
    const char16_t r = s[pos].unicode();
    if (l == u'\r')
        return r != u'\n';
    // Nothing below U+0300 extends a character, and nothing below U+0600
    // prepends itself to the next one.
    if (r < 0x300 && l < 0x600)
        return true;
    qsizetype start = pos - 1;
    if (QChar::isLowSurrogate(l) && start > 0 && QChar::isHighSurrogate(s[start - 1].unicode()))
        --start;
    qsizetype end = pos + 1;
    if (QChar::isHighSurrogate(r) && end < s.size() && QChar::isLowSurrogate(s[end].unicode()))
        ++end;
    unsigned char buffer[8];
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.sliced(start, end - start), buffer, sizeof buffer);
    finder.setPosition(pos - start);
    return finder.isAtBoundary();
}

bool startsWithChars(QStringView s, QStringView prefix)
{
    return s.startsWith(prefix) && boundaryAt(s, prefix.size());
}

// First occurrence of `needle` as whole characters at or after `from`, or -1.
// The needles are short keys whose first character is rare in prose ("C", "["): the
// vectorised search for that character finds the few places to compare, several
// times faster than a search for the whole needle on a message. A text dense with
// that character (a wall of "CC") goes over to the whole-needle search.
qsizetype findChars(QStringView s, QStringView needle, qsizetype from = 0)
{
    if (needle.isEmpty())
        return from <= s.size() ? from : -1;
    const QChar first = needle.front();
    const qsizetype last = s.size() - needle.size();
    int misses = 0;
    while (from <= last) {
        const qsizetype at = misses < 8 ? s.indexOf(first, from) : s.indexOf(needle, from);
        if (at < 0 || at > last)
            return -1;
        if (s.sliced(at, needle.size()) == needle && boundaryAt(s, at) && boundaryAt(s, at + needle.size()))
            return at;
        ++misses;
        from = at + 1;
    }
    return -1;
}

QStringView withoutTrailingCR(QStringView line)
{
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

// Decimal integer: an optional sign and one or more ASCII digits, nothing
// else, within the signed 64-bit range.
std::optional<qint64> readInteger(QStringView s)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == s.size())
        return std::nullopt;
    // Accumulate as a magnitude in unsigned arithmetic; 2^63 is allowed for "-".
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? qint64(0 - value) : qint64(value);
}

// Calls `visit` with each comma-separated piece of `s` that is not empty.
template <class F> void forEachPiece(QStringView s, F &&visit)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        const bool atEnd = i == s.size();
        if (!atEnd && (s[i] != u',' || !boundaryAt(s, i + 1)))
            continue;
        if (i > start)
            visit(s.sliced(start, i - start));
        start = i + 1;
    }
}

// The marker value lookup: for every line holding `key`, in text order, calls
// `visit` with what follows the key's first occurrence on that line, trimmed
// of blanks; stops when `visit` returns true (the line settled the result).
template <class F> void forEachValue(QStringView text, QStringView key, F &&visit)
{
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = findChars(text, key, from);
        if (at < 0)
            return;
        const qsizetype valueStart = at + key.size();
        qsizetype eol = text.indexOf(u'\n', valueStart);
        qsizetype valueEnd = eol < 0 ? text.size() : eol;
        if (eol >= 0 && valueEnd > valueStart && text[valueEnd - 1] == u'\r')
            --valueEnd;
        if (visit(trimBlanks(text.sliced(valueStart, valueEnd - valueStart))))
            return;
        if (eol < 0)
            return;
        from = eol + 1;
    }
}

// Keeps the lines (split at LF, empty ones included) for which `keep` holds,
// joined with LF and trimmed of white space.
template <class F> QString filterLines(QStringView text, F &&keep)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    bool first = true;
    while (true) {
        const qsizetype eol = text.indexOf(u'\n', start);
        const QStringView line = text.sliced(start, (eol < 0 ? text.size() : eol) - start);
        if (keep(line)) {
            if (!first)
                out += u'\n';
            out += line;
            first = false;
        }
        if (eol < 0)
            break;
        start = eol + 1;
    }
    out = out.trimmed();
    // Trimming can make the first line one that is not kept (a marker behind a no-break
    // space): such a line goes too, until the first line is one to keep.
    while (!out.isEmpty()) {
        const qsizetype eol = out.indexOf(u'\n');
        if (keep(QStringView(out).first(eol < 0 ? out.size() : eol)))
            break;
        out = eol < 0 ? QString() : QStringView(out).sliced(eol + 1).trimmed().toString();
    }
    return out;
}

std::optional<qint64> idFromText(QStringView text, QStringView key, qint64 like)
{
    std::optional<qint64> result;
    forEachValue(text, key, [&](QStringView value) {
        if (auto v = readInteger(value))
            result = Message::markerIdToGlobal(*v, like);
        return true;  // the first matching line settles it
    });
    return result;
}

std::optional<QString> textValue(const std::optional<CCMeta> &meta, std::optional<QString> CCMeta::*field,
                                 QStringView text, QStringView key)
{
    if (meta && (*meta).*field && !((*meta).*field)->isEmpty())
        return (*meta).*field;
    std::optional<QString> result;
    forEachValue(text, key, [&](QStringView value) {
        if (value.isEmpty())
            return false;
        result = value.toString();
        return true;
    });
    return result;
}

bool flagValue(QStringView text, QStringView key)
{
    bool on = false;
    forEachValue(text, key, [&](QStringView value) {
        on = startsWithChars(value, u"1");
        return true;
    });
    return on;
}

} // namespace

// --- kinds ------------------------------------------------------------------------

bool Message::isCCControl() const
{
    return startsWithChars(text, Config::ccControlPrefix);
}

bool Message::isCCWorking() const
{
    return startsWithChars(text, Config::ccWorkingPrefix);
}

bool Message::isDecisionPrompt() const
{
    return startsWithChars(text, u"\U0001F510");
}

bool Message::isPriority() const
{
    return startsWithChars(text, Config::ccPriorityPrefix) || startsWithChars(text, QStringView(Config::ccPriorityPrefix).sliced(1));
}

bool Message::isSystemNote() const
{
    if (meta && meta->sys == true)
        return true;
    return startsWithChars(text, Config::ccSystemPrefix) || startsWithChars(text, QStringView(Config::ccSystemPrefix).sliced(1));
}

QString Message::systemNoteText() const
{
    const QStringView full = Config::ccSystemPrefix;
    if (startsWithChars(text, full))
        return text.sliced(full.size());
    if (startsWithChars(text, full.sliced(1)))
        return text.sliced(full.size() - 1);
    return text;
}

// --- marker lines and display text -------------------------------------------------

bool Message::isMarkerLine(QStringView line)
{
    // Leading 0x02, spaces and tabs. 0x02 and tab are control characters and
    // always stand alone; a space followed by a combining mark is another character.
    qsizetype i = 0;
    while (i < line.size()) {
        const char16_t c = line[i].unicode();
        if (c == 0x02 || c == u'\t' || (c == u' ' && boundaryAt(line, i + 1)))
            ++i;
        else
            break;
    }
    const QStringView rest = line.sliced(i);
    if (!startsWithChars(rest, u"CC"))
        return false;
    const qsizetype eq = rest.indexOf(u'=', 2);
    if (eq <= 2)
        return false;  // no "=", or an empty key
    // An "=" joined with a following mark is no "=", and the key would then
    // hold a character that is no letter: either way not a marker line.
    if (!boundaryAt(rest, eq + 1))
        return false;
    const QStringView key = rest.sliced(2, eq - 2);

    bool ascii = true;
    for (QChar c : key) {
        if (c.unicode() > 0x7F) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        if (key.size() > 8)
            return false;
        for (QChar c : key)
            if (c < u'A' || c > u'Z')
                return false;
        return true;
    }

    // Count user-perceived characters; each must start with an upper-case letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, key);
    qsizetype start = 0;
    int count = 0;
    while (start < key.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next < 0)
            next = key.size();
        if (++count > 8)
            return false;
        char32_t cp = key[start].unicode();
        if (QChar::isHighSurrogate(cp) && start + 1 < key.size() && key[start + 1].isLowSurrogate())
            cp = QChar::surrogateToUcs4(key[start], key[start + 1]);
        if (!(QChar::isLetter(cp) && QChar::isUpper(cp)))
            return false;
        start = next;
    }
    return count > 0;
}

QString Message::displayText() const
{
    QStringView t = text;
    const QStringView priority = Config::ccPriorityPrefix;
    if (startsWithChars(t, priority))
        t = t.sliced(priority.size());
    else if (startsWithChars(t, priority.sliced(1)))
        t = t.sliced(priority.size() - 1);

    QString withoutDeploy;
    if (findChars(t, Config::ccDeployMarker) >= 0) {
        withoutDeploy = filterLines(t, [](QStringView line) { return findChars(line, Config::ccDeployMarker) < 0; });
        t = withoutDeploy;
    }
    if (findChars(t, u"CC") >= 0)
        return filterLines(t, [](QStringView line) { return !isMarkerLine(withoutTrailingCR(line)); });
    return t.toString();
}

// --- deploy line --------------------------------------------------------------------

std::optional<DeployTarget> Message::deployTarget() const
{
    const QStringView marker = Config::ccDeployMarker;
    const qsizetype at = findChars(text, marker);
    if (at < 0)
        return std::nullopt;
    const QStringView after = QStringView(text).sliced(at + marker.size());

    // The rest of the marker's line, or else the next line that is not empty.
    QStringView candidate = after;
    qsizetype pos = 0;
    while (pos < after.size()) {
        const qsizetype eol = after.indexOf(u'\n', pos);
        QStringView piece = after.sliced(pos, (eol < 0 ? after.size() : eol) - pos);
        if (eol >= 0)
            piece = withoutTrailingCR(piece);
        if (!piece.isEmpty()) {
            candidate = piece;
            break;
        }
        if (eol < 0)
            break;
        pos = eol + 1;
    }
    candidate = trimBlanks(candidate);

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(candidate.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();

    const QJsonValue urlValue = obj.value(u"url");
    if (!urlValue.isString())
        return std::nullopt;
    const QString url = trimBlanks(urlValue.toString());
    for (QStringView bad : {QStringView(u"\u2026"), QStringView(u" "), QStringView(u"|"), QStringView(u"<")})
        if (url.contains(bad))
            return std::nullopt;

    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const QString host = parsed.host();
    if (host.isEmpty() || !host.contains(u'.') || host.contains(u'\u2026'))
        return std::nullopt;

    const QJsonValue kind = obj.value(u"kind");
    const QJsonValue label = obj.value(u"label");
    DeployTarget target;
    target.kind = kind.isString() && kind.toString() == u"app" ? QStringLiteral("app") : QStringLiteral("web");
    target.url = url;  // kept as written, never rebuilt from the parsed form
    if (label.isString() && !label.toString().isEmpty())
        target.label = label.toString();
    return target;
}

// --- agent state getters ---------------------------------------------------------

qint64 Message::markerIdToGlobal(qint64 raw, qint64 like)
{
    return IDCodec::encode(raw, IDCodec::serverId(like));
}

std::optional<qint64> Message::ccWorkingMsgId() const
{
    if (meta && meta->working == true && meta->answers)
        return markerIdToGlobal(*meta->answers, id);
    return idFromText(text, kMsg, id);
}

std::optional<qint64> Message::ccSeenMsgId() const
{
    if (meta && meta->seen)
        return markerIdToGlobal(*meta->seen, id);
    return idFromText(text, kSeen, id);
}

std::optional<qint64> Message::ccAnswersId() const
{
    if (meta && meta->working != true && meta->answers)
        return markerIdToGlobal(*meta->answers, id);
    return idFromText(text, kFor, id);
}

std::optional<qint64> Message::ccWorkingStartId() const
{
    if (meta && meta->start)
        return markerIdToGlobal(*meta->start, id);
    return idFromText(text, kStart, id);
}

std::optional<Message::ContextTokens> Message::ccContextTokens() const
{
    if (meta && meta->tok && meta->tok->ctx > 0) {
        const CCMeta::Tok &t = *meta->tok;
        return ContextTokens{t.ctx, t.warm.value_or(0), t.fresh.value_or(0), t.create.value_or(0)};
    }
    std::optional<ContextTokens> result;
    forEachValue(text, kTok, [&](QStringView value) {
        qint64 numbers[4] = {0, 0, 0, 0};
        int count = 0;
        forEachPiece(value, [&](QStringView piece) {
            if (auto v = readInteger(trimBlanks(piece))) {
                if (count < 4)
                    numbers[count] = *v;
                ++count;
            }
        });
        if (count != 3 && count != 4)
            return false;  // passed over: the next matching line is tried
        result = ContextTokens{numbers[0], numbers[1], numbers[2], count == 4 ? numbers[3] : 0};
        return true;
    });
    return result;
}

std::optional<QString> Message::ccModel() const
{
    return textValue(meta, &CCMeta::model, text, kModel);
}

std::optional<QString> Message::ccAccount() const
{
    return textValue(meta, &CCMeta::acct, text, kAcct);
}

std::optional<QString> Message::ccEffort() const
{
    return textValue(meta, &CCMeta::eff, text, kEff);
}

QList<qint64> Message::ccDoneIds() const
{
    QList<qint64> ids;
    if (meta && meta->done && !meta->done->isEmpty()) {
        ids.reserve(meta->done->size());
        for (qint64 raw : *meta->done)
            ids.append(markerIdToGlobal(raw, id));
        return ids;
    }
    forEachValue(text, kDone, [&](QStringView value) {
        forEachPiece(value, [&](QStringView piece) {
            if (auto v = readInteger(trimBlanks(piece)))
                ids.append(markerIdToGlobal(*v, id));
        });
        return true;  // the first matching line settles it
    });
    return ids;
}

bool Message::ccChromeActive() const
{
    return flagValue(text, kChrome);
}

bool Message::ccScreenshotActive() const
{
    return flagValue(text, kShot);
}
