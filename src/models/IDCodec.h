// Global ids: a signed 64-bit id with the server number in bits 40 to 63 and
// the server's own (raw) id in bits 0 to 39. Server 0 (the primary server)
// ids are global ids as they stand; negative ids are temporary and never folded.
#pragma once

#include <QtGlobal>

namespace IDCodec {

inline constexpr qint64 shift = 40;
inline constexpr qint64 mask = (qint64(1) << shift) - 1;  // 0xFFFFFFFFFF

struct Decoded {
    qint64 server = 0;
    qint64 real = 0;
    bool operator==(const Decoded &) const = default;
};

// Folds a raw id of the given server. Server 0 and negative ids stay unchanged;
// bits 40 and up of the raw id are lost.
qint64 encode(qint64 id, qint64 server);
// The server number of a global id; -1 for every negative id.
qint64 serverId(qint64 id);
// (server, raw id to send to that server).
Decoded decode(qint64 id);

} // namespace IDCodec
