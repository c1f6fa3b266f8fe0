// Finds the numeric address of a host name for display. The lookup blocks, so
// an implementation runs it away from the main thread; tests install a table.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class HostResolver {
public:
    virtual ~HostResolver() = default;

    // The host's address as numeric text (an IPv4 one when there is one), or none.
    virtual QCoro::Task<std::optional<QString>> resolve(QString host) = 0;

    // The resolver in force. Without one set, a GetAddrInfoResolver is made on first use.
    static void setShared(std::shared_ptr<HostResolver> resolver);
    static HostResolver *shared();
};
