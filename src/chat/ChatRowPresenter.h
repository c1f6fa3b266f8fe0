// What a conversation row shows, as pure functions of the store and the
// conversation: the build line, typing text, previews, poster name, the choice
// of second line, the partner whose presence the dot shows, and the badge.
#pragma once

#include "models/Chats.h"
#include "models/Message.h"
#include "models/Replies.h"

#include <QString>
#include <QStringList>

#include <optional>

class Store;

namespace ChatRowPresenter {

// The second line's variants, by precedence.
enum class SecondLine { Build, Typing, Working, NoMessages, DirectPreview, GroupPreview };
QString secondLineName(SecondLine kind); // "build", "typing", … for QML

QString buildIcon(const BuildStatus &b);
QString buildLine(const BuildStatus &b);
// "bob is typing…" / "bob, cleo are typing…"; empty for no names.
QString typingText(const QStringList &names);
// The plain preview of a message (links shortened, media labels).
QString previewBody(const Message &m);
// The preview as Qt styled text: bold, italic, strike-through and code kept,
// links as plain text, everything escaped.
QString previewStyled(const Message &m);
// "You" (translated) for the own message, else the sender's name.
QString posterName(const Message &m, std::optional<qint64> me);
SecondLine secondLineKind(bool hasBuild, bool typing, bool working, bool hasLastMessage, bool isGroup);

std::optional<qint64> avatarUserId(const ChatSummary &chat, std::optional<qint64> me);
std::optional<qint64> onlinePartnerId(const Store &store, const ChatSummary &chat);
// The presence dot: an online partner, or an answering extra server.
bool showsDot(const Store &store, const ChatSummary &chat);
// The unread badge shows for a positive count or an unseen deploy.
bool showsBadge(std::optional<qint64> unread, bool activeDeploy);

} // namespace ChatRowPresenter
