// Secrets (session and server tokens, site tokens, the device key) by logical key.
//
// Backed by the OS keyring through qtkeychain (Secret Service or KWallet, the
// app id as service name, its insecure fallback off). When no keyring answers,
// secrets live in memory for this run only and isPersistent() is false; there
// is no file backend. The in-memory keyring (MemorySecretBackend) is the test
// double: tests hand one SecretStore to both halves of a simulated restart.
// Nothing here writes a secret to the settings, a file or the log.
#pragma once

#include "AsyncMutex.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

struct SecretResult {
    enum Status { Ok, NotFound, Error };
    Status status = Error;
    QString value;
    QString error;
};

class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual QCoro::Task<SecretResult> read(QString key) = 0;
    virtual QCoro::Task<SecretResult> write(QString key, QString value) = 0;  // Ok or Error
    virtual QCoro::Task<SecretResult> remove(QString key) = 0;               // Ok, NotFound or Error
};

// The OS keyring through qtkeychain.
class KeychainSecretBackend : public SecretBackend {
public:
    explicit KeychainSecretBackend(QString service);
    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QString value) override;
    QCoro::Task<SecretResult> remove(QString key) override;

private:
    QString m_service;
};

// A keyring in memory for tests; it can be told to refuse.
class MemorySecretBackend : public SecretBackend {
public:
    enum class Mode {
        Normal,
        Locked,           // every read and write fails
        Denied,           // every read and write fails
        CreationRefused,  // reads work; writing an item that does not exist yet fails
    };
    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    QMap<QString, QString> items() const { return m_items; }
    int writeCount() const { return m_writes; }

    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QString value) override;
    QCoro::Task<SecretResult> remove(QString key) override;

private:
    std::optional<QString> refusal(bool creating) const;
    Mode m_mode = Mode::Normal;
    QMap<QString, QString> m_items;
    int m_writes = 0;
};

class SecretStore : public std::enable_shared_from_this<SecretStore> {
public:
    enum class ReadStatus { Found, NotFound, Error };
    struct ReadResult {
        ReadStatus status = ReadStatus::NotFound;
        QString value;  // when found
        QString error;  // when an error
        bool found() const { return status == ReadStatus::Found; }
    };

    // A store over a keyring backend (persistent), or, with no backend, the
    // in-memory fallback of a run without keyring.
    explicit SecretStore(std::shared_ptr<SecretBackend> backend);
    static std::shared_ptr<SecretStore> sessionOnly() { return std::make_shared<SecretStore>(nullptr); }

    // Chooses the backend once: the keyring when a session bus exists and the
    // keyring service answers a D-Bus ping within 10 s (a Timing delay);
    // otherwise the in-memory fallback, with one warning in the log.
    static QCoro::Task<std::shared_ptr<SecretStore>> openSystem();

    // The store of the process (DeviceKey and the state object use it). Until
    // one is set, a session-only store.
    static std::shared_ptr<SecretStore> shared();
    static void setShared(std::shared_ptr<SecretStore> store);

    bool isPersistent() const { return m_backend != nullptr; }

    QCoro::Task<ReadResult> read(QString key);
    // Completes with true when the keyring confirmed the write. The value is
    // readable (cached) at once, also when the keyring refuses it.
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<bool> remove(QString key);

    // Fills the cache that cached() reads synchronously.
    QCoro::Task<> load(QStringList keys);
    std::optional<QString> cached(const QString &key) const;

private:
    std::shared_ptr<SecretBackend> m_backend;
    QHash<QString, QString> m_cache;
    AsyncMutex m_order;  // backend operations run in call order
};
