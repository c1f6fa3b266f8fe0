// A Store over a temporary settings file and an in-memory keyring, with its
// connection seams recording their calls instead of connecting.
#pragma once

#include "TestSupport.h"

#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

class RecordingStore : public Store {
public:
    using Store::Store;
    QStringList calls;

    QCoro::Task<> resync() override
    {
        calls << QStringLiteral("resync");
        co_return;
    }
    void connectWS() override { calls << QStringLiteral("connectWS"); }
    void registerForPush() override { calls << QStringLiteral("registerForPush"); }
    QCoro::Task<> selectReachableBase() override
    {
        calls << QStringLiteral("selectReachableBase");
        co_return;
    }
    QCoro::Task<> upgradeKeyAuth() override
    {
        calls << QStringLiteral("upgradeKeyAuth");
        co_return;
    }
    QCoro::Task<> realignTailnetAccount() override
    {
        calls << QStringLiteral("realignTailnetAccount");
        co_return;
    }
    void startHostStatusPolling() override { calls << QStringLiteral("startHostStatusPolling"); }
    QCoro::Task<> connectExtraServers(bool onlySocketless) override
    {
        calls << QStringLiteral("connectExtraServers:%1").arg(onlySocketless);
        co_return;
    }
    void startExtraPolling() override { calls << QStringLiteral("startExtraPolling"); }
    void sendActive(bool active) override { calls << QStringLiteral("sendActive:%1").arg(active); }
};

// One installation: a settings file and a keyring that outlive the stores made
// over them, so a second start() is a restart.
struct StoreFixture {
    TestSupport::TempSettings settings;
    std::shared_ptr<MemorySecretBackend> keyring = std::make_shared<MemorySecretBackend>();
    std::shared_ptr<SecretStore> secrets = std::make_shared<SecretStore>(keyring);

    StoreFixture() { Defaults::setWriteLogEnabled(true); }
    ~StoreFixture() { Defaults::setWriteLogEnabled(false); }

    Defaults &defaults() { return Defaults::standard(); }

    // Puts an item into the keyring as an earlier run would have left it.
    void seedSecret(const QString &key, const QString &value) { QCoro::waitFor(keyring->write(key, value)); }

    // Loads the secrets as main() does and creates a store; the write log then
    // holds exactly the constructor's settings writes.
    std::unique_ptr<RecordingStore> start()
    {
        QCoro::waitFor(Store::loadSecrets(secrets));
        Defaults::clearWriteLog();
        return std::make_unique<RecordingStore>(secrets);
    }
};
