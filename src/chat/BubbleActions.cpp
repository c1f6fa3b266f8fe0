/*
 * Turns a click on a bubble or its menu into an effect on the store, the pasteboard or the
 * external opener. A clicked address goes through handleLink, which has parse sort it into a user
 * link, a copy link or something else; the last kind goes on to visit, where visitTarget decides
 * whether there is a URL to open. The object keeps no state of its own: each action that needs the
 * store fetches it anew and tests it for null.
 */
#include "chat/BubbleActions.h"

#include "StoreForeign.h"

#include "platform/ExternalOpener.h"
#include "store/Store.h"
#include "util/ImageShared.h"

#include <QStringDecoder>
#include <QStringList>

namespace BubbleLinks {

namespace {

// Gives -1 for a character that is no hex digit, which decodeStrict takes as a bad escape.
int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// One segment's percent-decoding as strict UTF-8; none on a bad escape or bytes
// that are no UTF-8.
std::optional<QString> decodeStrict(const QString &segment)
{
    // Literal characters and escapes are gathered as bytes first, because one character may be
    // spread over several escapes: "%C3%A9" is a single "é".
    QByteArray bytes;
    const QByteArray utf8 = segment.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both digits must lie inside the segment: "%41" has size 3 and passes with 0 + 2 < 3,
        // while "a%4" fails with 1 + 2 >= 3.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = hexValue(QChar::fromLatin1(utf8.at(i + 1)));
        const int lo = hexValue(QChar::fromLatin1(utf8.at(i + 2)));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        // Skips the two digits; the loop's own step skips the percent sign.
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs on the conversion to QString, so it has to stand before hasError is asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

Link parse(const QString &href)
{
    static const QString prefix = QStringLiteral("velloran://");
    if (!href.startsWith(prefix))
        return {};
    const QString rest = href.mid(prefix.size());
    qsizetype end = rest.size();
    for (QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString host = rest.left(end);
    QString path = rest.mid(end);
    for (QChar stop : {u'?', u'#'}) {
        const qsizetype at = path.indexOf(stop);
        if (at >= 0)
            path.truncate(at);
    }
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole path. The value is not
    // percent-decoded.
    if (host == u"user")
        return {Kind::User, path.mid(path.lastIndexOf(u'/') + 1)};
    if (host == u"copy") {
        const QString joined = path.startsWith(u'/') ? path.mid(1) : path;
        // Splitting comes before decoding so that an escaped slash stays text: "a%2Fb/c" is two
        // segments and becomes "a/b/c".
        QStringList segments = joined.split(u'/');
        for (QString &s : segments) {
            // One bad segment gives up the decoding of all of them; `joined` is still as written,
            // since only the list's entries are replaced.
            const std::optional<QString> decoded = decodeStrict(s);
            if (!decoded)
                return {Kind::Copy, joined};
            s = *decoded;
        }
        return {Kind::Copy, segments.join(u'/')};
    }
    return {};
}

std::optional<QUrl> visitTarget(const QString &href)
{
    if (href.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        const QUrl url(href, QUrl::StrictMode);
        if (url.isValid())
            return url;
        return std::nullopt;
    }
    // The lower-cased copy serves the prefix test only; the address keeps its case, which can
    // matter in a path.
    const QString lower = href.toLower();
    const QString text = lower.startsWith(u"http://") || lower.startsWith(u"https://") ? href
                                                                                       : QStringLiteral("https://") + href;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

}  // namespace BubbleLinks

BubbleActions::BubbleActions(QObject *parent) : QObject(parent) {}

Store *BubbleActions::store()
{
    return StoreForeign::instance();
}

bool BubbleActions::handleLink(const QString &href)
{
    const BubbleLinks::Link link = BubbleLinks::parse(href);
    Store *s = store();
    switch (link.kind) {
    case BubbleLinks::Kind::User: {
        const std::optional<User> user = s ? s->user(link.value) : std::nullopt;
        if (!user)
            return false;
        s->setProfileUser(*user);
        return true;
    }
    case BubbleLinks::Kind::Copy:
        // An empty copy link leaves the pasteboard alone and shows no toast, yet counts as
        // handled. Copying works without a store; only the toast needs one.
        if (!link.value.isEmpty()) {
            copyToPasteboard(link.value);
            if (s)
                s->showToast(QStringLiteral("Copié"));
        }
        return true;
    case BubbleLinks::Kind::Other:
        break;
    }
    // The result is true even when visit finds nothing to open; false is kept for a user the store
    // does not give.
    visit(href);
    return true;
}

void BubbleActions::visit(const QString &href)
{
    const std::optional<QUrl> url = BubbleLinks::visitTarget(href);
    if (!url)
        return;
    if (ExternalOpener *opener = ExternalOpener::shared())
        opener->open(*url);
}

void BubbleActions::copyMessage(bool pending, bool hasCopyableText, const QString &text)
{
    if (pending || !hasCopyableText)
        return;
    copyToPasteboard(text);
    if (Store *s = store())
        s->showToast(QStringLiteral("Copié"));
}

void BubbleActions::copyText(const QString &text)
{
    copyToPasteboard(text);
}

void BubbleActions::sendNow(qint64 chatId, qint64 messageId)
{
    if (Store *s = store())
        s->ccSendNow(chatId, messageId);
}

void BubbleActions::cancelQueued(qint64 chatId, qint64 messageId)
{
    Store *s = store();
    if (!s)
        return;
    const auto history = s->messages().constFind(chatId);
    if (history == s->messages().constEnd())
        return;
    // The store deletes by message, not by id, so the message is looked up in its chat's history
    // first. An id that is not there does nothing.
    for (const Message &m : *history)
        if (m.id == messageId) {
            // The loop must end with this call, as the deletion can change the list being walked.
            s->deleteMessage(m);
            return;
        }
}
