/*
 * Serves secrets from a memory cache in front of an optional backend. openSystem() pings the
 * keyring services and picks the keychain backend or none. Reads try the cache first and fill it
 * from the backend; writes and removals change the cache at once and the backend afterwards.
 * Backend calls take turns through m_order. The coroutines hold a shared_ptr to their own store,
 * so a store has to be owned by a shared_ptr before any of them is called.
 */
#include "SecretStore.h"

#include "Deferred.h"
#include "models/BuildConfig.h"
#include "util/Timing.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// A function-local static is built on first use, so callers don't depend on the order in which
// globals are initialised.
std::shared_ptr<SecretStore> &sharedSlot()
{
    static std::shared_ptr<SecretStore> s;
    return s;
}

constexpr std::chrono::milliseconds kKeyringPingTimeout{10'000};

// Releases a mutex that the caller has already locked; it does not lock by itself. As a local in a
// coroutine it also runs on an early co_return or an exception, so the next operation in the queue
// gets its turn.
struct Unlock {
    AsyncMutex &m;
    ~Unlock() { m.unlock(); }
};

// Runs one qtkeychain job and reports its outcome.
QCoro::Task<SecretResult> runJob(QKeychain::Job *job, bool wantsValue)
{
    // The error, text and value are read after the job has finished, so it must not delete itself;
    // deleteLater() at the end frees it instead.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    Deferred<Done> finished;
    // Connected before start(), so the outcome can't be missed.
    QObject::connect(job, &QKeychain::Job::finished, job, [finished](QKeychain::Job *) { finished.resolve(Done{}); });
    job->start();
    co_await finished;
    SecretResult r;
    switch (job->error()) {
    case QKeychain::NoError:
        r.status = SecretResult::Ok;
        // The cast holds only for a ReadPasswordJob, so wantsValue may be true for no other kind
        // of job.
        if (wantsValue)
            r.value = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        break;
    // Kept apart from the errors, so callers can tell a missing item from a keyring that failed.
    case QKeychain::EntryNotFound:
        r.status = SecretResult::NotFound;
        break;
    default:
        r.status = SecretResult::Error;
        r.error = job->errorString();
        break;
    }
    job->deleteLater();
    co_return r;
}

// Whether a keyring service answers a D-Bus ping before the deadline.
QCoro::Task<bool> keyringAnswers()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    Deferred<bool> answer;
    auto context = std::make_shared<QObject>();
    const QStringList services{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                               QStringLiteral("org.kde.kwalletd5")};
    // Counts the pings that have not failed yet, shared by the three handlers. One success answers
    // true at once; false needs all of them to fail, 3 to 2 to 1 to 0.
    auto pending = std::make_shared<int>(int(services.size()));
    for (const QString &service : services) {
        const QDBusMessage ping =
            QDBusMessage::createMethodCall(service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
                                           QStringLiteral("Ping"));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ping), context.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context.get(),
                         [answer, pending](QDBusPendingCallWatcher *w) {
                             if (!w->isError())
                                 answer.resolve(true);
                             else if (--*pending == 0)
                                 answer.resolve(false);
                         });
    }
    // Covers a service that neither answers nor fails. The context owns the watchers and goes away
    // with this coroutine.
    Timing::instance().singleShot(kKeyringPingTimeout, context.get(), [answer] { answer.resolve(false); });
    const bool ok = co_await answer;
    co_return ok;
}

} // namespace

// --- backends -----------------------------------------------------------------------

KeychainSecretBackend::KeychainSecretBackend(QString service) : m_service(std::move(service)) {}

QCoro::Task<SecretResult> KeychainSecretBackend::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    co_return co_await runJob(job, true);
}

QCoro::Task<SecretResult> KeychainSecretBackend::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_return co_await runJob(job, false);
}

QCoro::Task<SecretResult> KeychainSecretBackend::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_return co_await runJob(job, false);
}

// Gives the reason to refuse, or nothing when the operation may go on. `creating` matters in
// CreationRefused alone, where overwriting an existing item still works.
std::optional<QString> MemorySecretBackend::refusal(bool creating) const
{
    switch (m_mode) {
    case Mode::Normal:
        return std::nullopt;
    case Mode::Locked:
        return QStringLiteral("the keyring is locked");
    case Mode::Denied:
        return QStringLiteral("access to the keyring was denied");
    case Mode::CreationRefused:
        if (creating)
            return QStringLiteral("the keyring refused to create the item");
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<SecretResult> MemorySecretBackend::read(QString key)
{
    SecretResult r;
    if (auto why = refusal(false)) {
        r.status = SecretResult::Error;
        r.error = *why;
    } else if (m_items.contains(key)) {
        r.status = SecretResult::Ok;
        r.value = m_items.value(key);
    } else {
        r.status = SecretResult::NotFound;
    }
    co_return r;
}

QCoro::Task<SecretResult> MemorySecretBackend::write(QString key, QString value)
{
    SecretResult r;
    // Whether the key exists decides if this write counts as a creation.
    if (auto why = refusal(!m_items.contains(key))) {
        r.status = SecretResult::Error;
        r.error = *why;
        co_return r;
    }
    m_items.insert(key, value);
    // Refused writes have returned before this, so the counter holds successful ones only.
    ++m_writes;
    r.status = SecretResult::Ok;
    co_return r;
}

QCoro::Task<SecretResult> MemorySecretBackend::remove(QString key)
{
    SecretResult r;
    if (auto why = refusal(false)) {
        r.status = SecretResult::Error;
        r.error = *why;
    } else {
        r.status = m_items.remove(key) ? SecretResult::Ok : SecretResult::NotFound;
    }
    co_return r;
}

// --- SecretStore --------------------------------------------------------------------

SecretStore::SecretStore(std::shared_ptr<SecretBackend> backend) : m_backend(std::move(backend)) {}

QCoro::Task<std::shared_ptr<SecretStore>> SecretStore::openSystem()
{
    const bool keyring = co_await keyringAnswers();
    if (keyring)
        co_return std::make_shared<SecretStore>(std::make_shared<KeychainSecretBackend>(Config::appId()));
    qWarning("[Velloran] No keyring is reachable: secrets are kept in memory for this session only");
    co_return sessionOnly();
}

std::shared_ptr<SecretStore> SecretStore::shared()
{
    auto &s = sharedSlot();
    // The fallback is stored in the slot, so later callers share its cache. Code that already
    // holds it keeps it after setShared() installs another store.
    if (!s)
        s = sessionOnly();
    return s;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store)
{
    sharedSlot() = std::move(store);
}

QCoro::Task<SecretStore::ReadResult> SecretStore::read(QString key)
{
    // Keeps the store alive across the suspensions below, even if its last outside owner lets go
    // meanwhile.
    auto self = shared_from_this();
    if (auto it = m_cache.constFind(key); it != m_cache.cend())
        co_return ReadResult{ReadStatus::Found, *it, {}};
    // Without a backend the cache is all there is, so a miss is final.
    if (!m_backend)
        co_return ReadResult{ReadStatus::NotFound, {}, {}};
    co_await m_order.lock();
    Unlock unlock{m_order};
    // A write queued meanwhile has filled the cache.
    if (auto it = m_cache.constFind(key); it != m_cache.cend())
        co_return ReadResult{ReadStatus::Found, *it, {}};
    const SecretResult r = co_await m_backend->read(key);
    switch (r.status) {
    case SecretResult::Ok:
        m_cache.insert(key, r.value);
        co_return ReadResult{ReadStatus::Found, r.value, {}};
    // A miss is not cached: the next read of this key asks the backend again.
    case SecretResult::NotFound:
        co_return ReadResult{ReadStatus::NotFound, {}, {}};
    case SecretResult::Error:
        break;
    }
    co_return ReadResult{ReadStatus::Error, {}, r.error.isEmpty() ? QStringLiteral("keyring error") : r.error};
}

QCoro::Task<bool> SecretStore::write(QString key, QString value)
{
    auto self = shared_from_this();
    // Done before the first suspension, so cached() sees the new value while the keyring write is
    // still waiting its turn.
    m_cache.insert(key, value);
    if (!m_backend)
        co_return false;  // this run only
    co_await m_order.lock();
    Unlock unlock{m_order};
    const SecretResult r = co_await m_backend->write(key, value);
    // The cache is not rolled back on a refusal; false tells the caller that the value will not
    // outlast this process. The log names the key, not the value.
    if (r.status != SecretResult::Ok) {
        qWarning("[Velloran] The keyring refused to store \"%s\"; it is kept in memory for this session",
                 qPrintable(key));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SecretStore::remove(QString key)
{
    auto self = shared_from_this();
    // Dropped whatever the backend says. If the keyring then fails to delete the item, a later
    // read asks the backend and may find it again.
    m_cache.remove(key);
    if (!m_backend)
        co_return false;
    co_await m_order.lock();
    Unlock unlock{m_order};
    const SecretResult r = co_await m_backend->remove(key);
    // An item that was not there counts as removed, since the result is the same.
    co_return r.status != SecretResult::Error;
}

QCoro::Task<> SecretStore::load(QStringList keys)
{
    auto self = shared_from_this();
    // Reads one key after another and ignores the results, so a key that is missing or failed just
    // stays out of the cache.
    for (const QString &key : keys)
        co_await read(key);
}

// Never asks the backend: nothing here means that the key is not in memory, not that the keyring
// lacks it.
std::optional<QString> SecretStore::cached(const QString &key) const
{
    if (auto it = m_cache.constFind(key); it != m_cache.cend())
        return *it;
    return std::nullopt;
}
