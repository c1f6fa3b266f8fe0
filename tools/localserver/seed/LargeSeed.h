// A large account for benchmarks: many users, many conversations with a last
// message each, and one long history.
#pragma once

#include <QtGlobal>

namespace localserver {

class ServerState;

struct LargeSeed {
    int users = 1000;
    int chats = 2000;       // 3 members and one message each
    int history = 0;        // messages in one extra conversation between users 1 and 2
    int textLength = 200;
    // Returns the id of the history conversation (0 when history is 0).
    qint64 build(ServerState &state, qint64 now) const;
};

} // namespace localserver
