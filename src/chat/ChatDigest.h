// The idle context-reset bar's condition and the digest of the newest messages
// that a reset can carry into the fresh context.
#pragma once

#include "models/Message.h"

#include <optional>

namespace ChatDigest {

// Whether the idle bar shows: not dismissed, a context in use, the user's last
// activity at least an hour before `nowMs`.
bool showIdleReset(bool dismissed, qint64 ctx, qint64 lastActivityMs, qint64 nowMs);
// Screenshot requests, clicks, typed input and sequences sent to a mirrored screen.
bool isScreenControlChatter(const QString &text);
// The French digest of the last `limit` shown messages (oldest first in `msgs`).
QString recentDigest(const QList<Message> &msgs, std::optional<qint64> me, std::optional<qint64> agentId,
                     int limit = 50);

} // namespace ChatDigest
