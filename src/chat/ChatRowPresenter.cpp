/*
 * Turns a conversation's state into the words, icon names and flags of its list row.
 * secondLineKind() ranks the facts it is given, and the text functions word the build, typing and
 * preview lines. Presence is built up in steps: avatarUserId() finds the other member,
 * onlinePartnerId() rules out oneself, bots and people offline, and showsDot() adds answering
 * extra servers. Nothing is kept between calls.
 */
#include "chat/ChatRowPresenter.h"

#include "models/IDCodec.h"
#include "store/Store.h"
#include "util/InlineMarkdown.h"
#include "util/Links.h"
#include "util/Localization.h"
#include "util/SystemNotes.h"

namespace ChatRowPresenter {

QString secondLineName(SecondLine kind)
{
    switch (kind) {
    case SecondLine::Build: return QStringLiteral("build");
    case SecondLine::Typing: return QStringLiteral("typing");
    case SecondLine::Working: return QStringLiteral("working");
    case SecondLine::NoMessages: return QStringLiteral("empty");
    case SecondLine::DirectPreview: return QStringLiteral("direct");
    case SecondLine::GroupPreview: return QStringLiteral("group");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new enumerator is not handled.
    return QString();
}

QString buildIcon(const BuildStatus &b)
{
    if (b.isWaiting())
        return QStringLiteral("clock");
    if (b.isShipping())
        return QStringLiteral("paperplane.fill");
    return QStringLiteral("hammer.fill");
}

QString buildLine(const BuildStatus &b)
{
    const QString label = b.label.value_or(QString()); // used as given, untrimmed
    // The label trails the text, so a build at 42 percent labelled "app" reads "Compiling… 42% ·
    // app". The waiting line puts the label inside its sentence instead.
    const QString suffix = label.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + label;
    const QString ellipsis = QStringLiteral("\u2026");
    if (b.state == u"waiting")
        return label.isEmpty() ? QStringLiteral("Waiting for a build\u2026")
                               : QStringLiteral("Waiting for ") + label + ellipsis;
    if (b.state == u"queued")
        return QStringLiteral("Build queued\u2026") + suffix;
    if (b.state == u"deploying")
        return QStringLiteral("Deploying\u2026") + suffix;
    if (b.state == u"building") {
        // A build can ship while its state still says building; isShipping(), which buildIcon()
        // asks too, then changes the wording but keeps the percentage.
        const QString head = b.isShipping() ? QStringLiteral("Deploying\u2026") : QStringLiteral("Compiling\u2026");
        if (b.percent)
            return head + u' ' + QString::number(*b.percent) + u'%' + suffix;
        return head + suffix;
    }
    return QStringLiteral("Compiling\u2026") + suffix;
}

QString typingText(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    if (names.size() == 1)
        return fillPlaceholders(L(QStringLiteral("%@ is typing\u2026")), {names.first()});
    return fillPlaceholders(L(QStringLiteral("%@ are typing\u2026")), {names.join(QStringLiteral(", "))});
}

QString previewBody(const Message &m)
{
    if (m.isCCControl() || m.isCCWorking())
        return QString();
    if (m.isSystemNote())
        return LSys(m.systemNoteText());
    const QString text = m.displayText();
    // Text wins over media, so a photo with a caption shows the caption. Without text, each kind
    // other than audio is labelled a photo, and a voice message shows its transcript if that is
    // not empty.
    if (text.isEmpty() && m.media) {
        if (m.media->kind != u"audio")
            return QStringLiteral("\U0001F4F7 Photo");
        if (m.transcript && !m.transcript->isEmpty())
            return QStringLiteral("\U0001F3A4 ") + displayNormalizedLinks(*m.transcript);
        return QStringLiteral("\U0001F3A4 Voice message");
    }
    return displayNormalizedLinks(text);
}

QString previewStyled(const Message &m)
{
    return toStyledTextLinksPlain(inlineMarkdown(previewBody(m)));
}

QString posterName(const Message &m, std::optional<qint64> me)
{
    if (me && *me == m.senderId)
        return L(QStringLiteral("You"));
    return m.senderName;
}

SecondLine secondLineKind(bool hasBuild, bool typing, bool working, bool hasLastMessage, bool isGroup)
{
    // The first match wins: a build hides typing, and a conversation without messages can still
    // show who is typing.
    if (hasBuild)
        return SecondLine::Build;
    if (typing)
        return SecondLine::Typing;
    if (working)
        return SecondLine::Working;
    if (!hasLastMessage)
        return SecondLine::NoMessages;
    return isGroup ? SecondLine::GroupPreview : SecondLine::DirectPreview;
}

std::optional<qint64> avatarUserId(const ChatSummary &chat, std::optional<qint64> me)
{
    if (chat.isGroup())
        return std::nullopt;
    // While the own id is unknown this is simply the first member. With nobody else in the
    // conversation the own id is returned.
    for (const User &u : chat.members)
        if (!me || u.id != *me)
            return u.id;
    return me;
}

std::optional<qint64> onlinePartnerId(const Store &store, const ChatSummary &chat)
{
    std::optional<qint64> me;
    if (store.me())
        me = store.me()->id;
    const auto id = avatarUserId(chat, me);
    // avatarUserId() can fall back to the own id, which is no partner and must not light the dot.
    if (!id || (me && *id == *me) || store.isBotUser(*id))
        return std::nullopt;
    return store.isOnline(*id) ? id : std::nullopt;
}

bool showsDot(const Store &store, const ChatSummary &chat)
{
    if (onlinePartnerId(store, chat))
        return true;
    return IDCodec::serverId(chat.id) != 0 && store.chatClientAnswering(chat.id);
}

bool showsBadge(std::optional<qint64> unread, bool activeDeploy)
{
    // A missing count is taken as 0, so it shows no badge by itself.
    return activeDeploy || unread.value_or(0) > 0;
}

} // namespace ChatRowPresenter
