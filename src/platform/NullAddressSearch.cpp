/*
 * Chooses the address suggestion backend: make() calls the factory set through
 * setFactoryForTesting() if there is one, else builds a PhotonAddressSearch. NullAddressSearch
 * ignores fragments and emits nothing.
 */
#include "platform/AddressSearch.h"
#include "platform/OpenMapServices.h"

namespace {
AddressSearchBackend::Factory &factory()
{
    static AddressSearchBackend::Factory f;
    return f;
}
} // namespace

std::unique_ptr<AddressSearchBackend> AddressSearchBackend::make()
{
    if (factory())
        return factory()();
    return std::make_unique<PhotonAddressSearch>();
}

void AddressSearchBackend::setFactoryForTesting(Factory f)
{
    factory() = std::move(f);
}

void NullAddressSearch::setQueryFragment(const QString &fragment)
{
    Q_UNUSED(fragment);
}

void NullAddressSearch::cancel() {}
