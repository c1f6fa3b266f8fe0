#include "IDCodec.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIds, "velloran.ids", QtWarningMsg)

namespace IDCodec {

qint64 encode(qint64 id, qint64 server)
{
    if (server == 0 || id < 0)
        return id;
    if (id > mask)
        qCDebug(lcIds) << "raw id beyond 40 bits truncated while folding for server" << server;
    // Unsigned arithmetic: the server's top bit lands in the sign bit without overflow.
    const quint64 folded = (quint64(id) & quint64(mask)) | ((quint64(server) & 0xFFFFFFu) << shift);
    return qint64(folded);
}

qint64 serverId(qint64 id)
{
    return id >> shift;  // arithmetic on signed values (C++20)
}

Decoded decode(qint64 id)
{
    const qint64 s = id >> shift;
    if (s == 0)
        return {0, id};
    return {s, id & mask};
}

} // namespace IDCodec
