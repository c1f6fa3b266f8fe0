// A real Store (its connection work included) over a temporary settings file
// and an in-memory keyring, and small helpers for the sign-in area's tests.
#pragma once

#include "TestSupport.h"

#include "api/Pins.h"
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <memory>

namespace SignInTest {

// Runs queued calls and the coroutines they resume.
inline void settle(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct Installation {
    TestSupport::TempSettings settings;
    std::shared_ptr<MemorySecretBackend> keyring = std::make_shared<MemorySecretBackend>();
    std::shared_ptr<SecretStore> secrets = std::make_shared<SecretStore>(keyring);

    Installation()
    {
        PinRegistry::reloadForTesting();
        SecretStore::setShared(secrets);
    }
    ~Installation()
    {
        SecretStore::setShared(nullptr);
        PinRegistry::reloadForTesting();
    }

    Defaults &defaults() { return Defaults::standard(); }

    // A store that has run its (empty) start-up.
    std::unique_ptr<Store> start()
    {
        QCoro::waitFor(Store::loadSecrets(secrets));
        auto store = std::make_unique<Store>(secrets);
        settle();
        return store;
    }
};

inline QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

template <class T> T decode(const QJsonObject &o)
{
    return Json::decode<T>(json(o));
}

} // namespace SignInTest
