// The system resolver (getaddrinfo) on a pool of low-priority threads.
#pragma once

#include "platform/HostResolver.h"

class GetAddrInfoResolver : public HostResolver {
public:
    QCoro::Task<std::optional<QString>> resolve(QString host) override;

    // The blocking lookup itself: any address family, stream sockets; the first
    // IPv4 address that formats, else the first other one, else none.
    static std::optional<QString> lookup(const QString &host);
};
