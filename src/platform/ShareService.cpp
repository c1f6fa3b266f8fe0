/*
 * Holds the process's one share service in a function-local static and signals when it is
 * replaced.
 */
#include "ShareService.h"

namespace {

std::shared_ptr<ShareService> &sharedService()
{
    static std::shared_ptr<ShareService> service;
    return service;
}

} // namespace

void ShareService::setShared(std::shared_ptr<ShareService> service)
{
    sharedService() = std::move(service);
    // Comes after the swap, so listeners calling shared() get the new service.
    announceAvailability();
}

ShareServiceChanges *ShareService::changes()
{
    static ShareServiceChanges *instance = new ShareServiceChanges;  // lives for the process
    return instance;
}

void ShareService::announceAvailability() { emit changes()->availabilityChanged(); }

ShareService *ShareService::shared()
{
    auto &service = sharedService();
    if (!service)
        service = std::make_shared<NullShareService>();
    // Borrowed pointer: a later setShared() may destroy the service.
    return service.get();
}
