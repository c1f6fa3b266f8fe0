// Small texts of the shell.
#pragma once

#include <QString>

namespace ShellText {

// The unread badge: none for 0 or less, the count up to 99, then "99+".
QString unreadBadgeText(qint64 count);

// The first `count` user-perceived characters of `text`.
QString firstGraphemes(const QString &text, int count);

} // namespace ShellText
