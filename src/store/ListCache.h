// The conversation list as the last bootstrap left it, kept in a file of the
// cache folder per account and server, so that a signed-in start draws its rows
// before the server answers (or when it never does).
//
// The file holds what the rows draw: each conversation with its members and its
// last message, and the users among those members, each user with its name and
// picture version only; no pinned message, no read marks, no token. It is written whole
// (a temporary file renamed over the old one) on a writer thread of its own, in
// the order the writes were asked for; a removal waits behind them. A file that
// does not decode, is of another format or names another account or server is
// not used.
#pragma once

#include "models/ChatList.h"
#include "models/Chats.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ListCache {

// Raised when what the file holds changes shape; an older file is then ignored.
inline constexpr int kFormat = 1;

// The folder of the cache files (under the cache folder) and one account's file in it.
QString folder();
QString path(const QString &server, qint64 meId);

struct Rows {
    QList<ChatSummary> chats;
    QList<User> users;
};

// The file's bytes for `rows` (only what the rows draw is kept: of the users, the
// members of the conversations).
QByteArray encode(const QString &server, qint64 meId, const Rows &rows);
// The rows of a file written for this account and server; none otherwise.
std::optional<Rows> decode(const QByteArray &bytes, const QString &server, qint64 meId);

// Reads this account's file now (at start-up, before the window is drawn).
std::optional<Rows> read(const QString &server, qint64 meId);
// Writes or removes this account's file on the writer thread.
void write(const QString &server, qint64 meId, Rows rows);
// The same for the primary server's conversations of `chats` and `users`, picked on the
// writer thread.
void write(const QString &server, qint64 meId, ChatList chats, QList<User> users);
void remove(const QString &server, qint64 meId);
// Waits until every write and removal asked for so far is done.
void waitForWrites();

} // namespace ListCache
