// The reachable primary base, the device-key token and the account re-alignment.
#include "store/Store.h"

#include "api/DeviceKey.h"
#include "api/Pins.h"
#include "models/BuildConfig.h"
#include "store/StoreExtraSupport.h"
#include "store/StoreSignInSupport.h"
#include "util/Defaults.h"
#include "util/Log.h"

using SignIn::describe;

namespace {
Defaults &defaults()
{
    return Defaults::standard();
}
} // namespace

// Probes the built-in addresses one by one and moves the store to the first whose identity passes
// the pin checks. When none does, the base stays as it was. refreshClaudeUsage awaits this on
// every third failed host poll in a row.
QCoro::Task<> Store::selectReachableBase()
{
    if (!defaults().string(QStringLiteral("guestServerURL")).isEmpty())
        co_return;
    const QString current = serverURLString();
    // A base outside the three built-in addresses is left alone.
    if (current != Config::defaultServer() && current != Config::publicServer() && current != Config::macServer())
        co_return;
    // The current address's pin is the measure for the candidates: each must present the same
    // fingerprint. Without a stored pin, this test is skipped and only the candidate's own pin
    // counts.
    std::optional<QString> currentPin;
    if (const auto url = normalizedServerURL(current))
        currentPin = PinRegistry::shared().pin(PinRegistry::hostPort(*url));

    // The store can be destroyed, or the session can end, while a probe is awaited. logout raises
    // sessionCounter, so a changed number means the answer belongs to a former session.
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    for (const QString &candidate : {Config::publicServer(), Config::defaultServer(), Config::macServer()}) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        std::optional<Api::ServerIdentityResponse> id;
        // A failed probe leaves id empty, and the loop goes on to the next candidate.
        try {
            id = co_await Api(url).serverIdentity();
        } catch (...) {
        }
        // This comes before the rest of the pass, which reads and writes members of the store.
        if (!self || self->sessionCounter != session)
            co_return;
        if (!id)
            continue;
        if (currentPin && *currentPin != id->fingerprint)
            continue;
        // A candidate whose address is pinned to another key is never adopted.
        const QString hp = PinRegistry::hostPort(url);
        if (const auto pinned = PinRegistry::shared().pin(hp); pinned && *pinned != id->fingerprint)
            continue;
        // Key 0 is the primary server. The contains test is needed because value gives a default
        // for a missing key; an unchanged value is not written again.
        if (id->platform && (!serverOS().contains(0) || serverOS().value(0) != *id->platform))
            mutateServerOS([&](auto &m) { m[0] = *id->platform; });
        PinRegistry::shared().pinIfAbsent(id->fingerprint, hp);
        // The new base is set before connectWS, so the link is opened with it in place. When the
        // candidate is already the base, the socket is left alone and only the setting is written.
        if (serverURLString() != candidate) {
            setServerURLString(candidate);
            defaults().setValue(QStringLiteral("primaryBaseURL"), candidate);
            qCInfo(lcVelloran).noquote() << QStringLiteral("[Velloran] server base → %1").arg(candidate);
            connectWS();
        } else {
            defaults().setValue(QStringLiteral("primaryBaseURL"), candidate);
        }
        co_return;
    }
}

QCoro::Task<> Store::upgradeKeyAuth()
{
    co_await keyAuth(true);
}

// Pins the server's identity if needed, then registers this device's key once per address and
// swaps the token for the one returned. With relink false, the socket is left to the caller.
QCoro::Task<> Store::keyAuth(bool relink)
{
    const auto c = api();
    if (!c || !token())
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const QString hp = PinRegistry::hostPort(c->base);
    bool pinnedNow = false;
    // The pin step precedes the flag check, so an address registered earlier can still gain its
    // pin. If the identity cannot be read, the method ends here and no key is registered.
    if (pinnable(c->base) && !PinRegistry::shared().pin(hp)) {
        std::optional<Api::ServerIdentityResponse> id;
        try {
            id = co_await c->serverIdentity();
        } catch (...) {
        }
        if (!self || self->sessionCounter != session || !id)
            co_return;
        PinRegistry::shared().pinIfAbsent(id->fingerprint, hp);
        // Read back from the registry, so that it reports a pin that is really stored.
        pinnedNow = PinRegistry::shared().pin(hp).has_value();
    }
    const QString flag = QStringLiteral("deviceKeyRegistered:") + hp;
    if (defaults().boolean(flag)) {
        // The token is already the key's: a socket opened (or opening) stays, and with it
        // its resynchronisation (a second socket would read the bootstrap again), unless
        // the pin stored just now moves the link to TLS.
        if (relink && (!ws() || pinnedNow))
            connectWS();
        co_return;
    }
    const std::optional<QString> pubkey = co_await DeviceKey::publicKeyB64(m_secrets);
    if (!self || self->sessionCounter != session)
        co_return;
    if (!pubkey) {
        qCInfo(lcVelloran).noquote() << QStringLiteral("[Velloran] key migration: no device key (Keychain)");
        co_return;
    }
    // The client is taken again because the store's token may have changed during the awaits.
    const auto c2 = api();
    if (!c2 || !c2->token)
        co_return;
    std::optional<Api::KeyAuthResponse> reply;
    std::exception_ptr failure;
    try {
        reply = co_await c2->keyRegister(*pubkey, QStringLiteral("Mac"));
    } catch (...) {
        // The exception is kept, not logged here, so that the check for a vanished store or an
        // ended session comes first.
        failure = std::current_exception();
    }
    if (!self || self->sessionCounter != session)
        co_return;
    if (failure) {
        qCInfo(lcVelloran).noquote()
            << QStringLiteral("[Velloran] key migration failed (will retry next launch): %1").arg(describe(failure));
        co_return;
    }
    // The flag is set last: a registration that failed earlier leaves it unset, and the next call
    // tries again.
    setToken(reply->token);
    persistMe();
    defaults().setValue(flag, true);
    qCInfo(lcVelloran).noquote() << QStringLiteral("[Velloran] key migration: this device now uses its own key-bound token");
    if (relink)
        connectWS();
}

// Logs in again at the current base with a client built from the base alone, and adopts the reply
// only when its user id differs from the present one.
QCoro::Task<> Store::realignTailnetAccount()
{
    const auto c = api();
    if (!c || !me())
        co_return;
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    std::optional<LoginResponse> reply;
    try {
        reply = co_await Api(c->base).login(QString());
    } catch (...) {
    }
    // me() is tested again because it is dereferenced below and may have been cleared during the
    // await.
    if (!self || self->sessionCounter != session || !reply || !me())
        co_return;
    if (reply->user.id != me()->id)
        co_await adoptLogin(std::move(*reply));
}

// An extra server's identity on every connection (operating system, pin on first use,
// the record's fingerprint), and once per host:port the registration of this device's
// key, whose key-bound token then replaces the server's token.
QCoro::Task<> Store::upgradeKeyAuthExtra(ServerProfile profile)
{
    // The profile is a copy, so it stays valid across the awaits even if the server list changes.
    const qint64 s = profile.serverId;
    const auto base = normalizedServerURL(profile.url);
    if (!base)
        co_return;
    // run.current() is asked after each await, before its result is used or state is written.
    const Extra::RunGuard run(this, s, profile.id);
    const QString hp = PinRegistry::hostPort(*base);
    // The identity carries no secret and is read over the plain base: trust on first use needs it.
    const auto id = co_await Extra::attempt(Api(*base).serverIdentity());
    if (!run.current() || !id)
        co_return;
    // The key that answered is not the one trusted for this address: go no further.
    if (const auto pinned = PinRegistry::shared().pin(hp); pinned && *pinned != id->fingerprint) {
        Pins::reportMismatch(hp);
        co_return;
    }
    if (id->platform && (!serverOS().contains(s) || serverOS().value(s) != *id->platform))
        mutateServerOS([&](auto &m) { m[s] = *id->platform; });
    if (pinnable(*base))
        PinRegistry::shared().pinIfAbsent(id->fingerprint, hp);
    // The record is looked up anew in the current list, and a fingerprint it already holds is not
    // replaced.
    const auto at = std::find_if(extraServers().cbegin(), extraServers().cend(),
                                 [s](const ServerProfile &p) { return p.serverId == s; });
    if (at != extraServers().cend() && !at->fingerprint) {
        // The id is copied first because changing the list may invalidate the iterator; the lambda
        // then finds the entry by that id.
        const QUuid record = at->id;
        mutateExtraServers([&](QList<ServerProfile> &list) {
            for (auto &p : list)
                if (p.id == record) {
                    p.fingerprint = id->fingerprint;
                    break;
                }
        });
    }

    // keyAuth uses the same flag, so an address registered through either method is not registered
    // again by the other.
    const QString flag = QStringLiteral("deviceKeyRegistered:") + hp;
    if (defaults().boolean(flag))
        co_return;
    const std::optional<QString> pubkey = co_await DeviceKey::publicKeyB64(m_secrets);
    if (!run.current() || !pubkey)
        co_return;
    const auto client = apiFor(s);
    if (!client)
        co_return;
    const auto reply = co_await Extra::attempt(client->keyRegister(*pubkey, QStringLiteral("Mac")));
    if (!run.current() || !reply)
        co_return;
    mutateServerTokens([&](auto &m) { m[s] = reply->token; });
    defaults().setValue(flag, true);
}
