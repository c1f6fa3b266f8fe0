// Adding extra servers: by invite code, by name (also in the background for the
// primary server's linked and discovered lists), by address and by pairing.
#include "store/Store.h"

#include "api/DeviceKey.h"
#include "api/Pins.h"
#include "store/StoreExtraSupport.h"
#include "store/StoreSignInSupport.h"
#include "util/Defaults.h"

using Extra::attempt;

namespace {

QString hostName(const QUrl &base)
{
    return base.host().isEmpty() ? QStringLiteral("Conversation") : base.host();
}

// Clients for an extra server always go through the pins: a pinned address is
// reached over TLS.
Api bare(const QUrl &base)
{
    return Api(PinRegistry::shared().upgraded(base));
}

// The first record that stands for `base` (same normalised address text).
std::optional<ServerProfile> sameServer(const Store &store, const QUrl &base)
{
    const QString text = SignIn::text(base);
    for (const auto &p : store.extraServers())
        if (const auto u = Store::normalizedServerURL(p.url); u && SignIn::text(*u) == text)
            return p;
    return std::nullopt;
}

// A new record's number: above every number ever given, so none is reused.
qint64 nextServerNumber(Store &store)
{
    const qint64 next = store.extraServerHighWater() + 1;
    store.raiseExtraServerHighWater(next);
    return next;
}

// The record for a base: the first with the same address, else a new one.
ServerProfile profileFor(Store &store, const QUrl &base)
{
    if (auto known = sameServer(store, base))
        return *known;
    ServerProfile p;
    p.serverId = nextServerNumber(store);
    p.name = hostName(base);
    p.url = SignIn::text(base);
    store.mutateExtraServers([&](auto &l) { l.append(p); });
    return p;
}

} // namespace

QCoro::Task<> Store::addGuestServerByCode(QUrl base, QString rawCode)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const QString name = me() ? me()->username : QStringLiteral("Guest");
    const auto reply = co_await whileCurrent(std::nullopt, bare(base).loginGuest(name, rawCode));
    if (!reply)
        co_return;
    const ServerProfile p = profileFor(*this, base);
    mutateServerTokens([&](auto &m) { m[p.serverId] = reply->token; });
    co_await connectServer(p);
    if (!self || self->sessionCounter != session)
        co_return;
    startExtraPolling();
    setSelectedChatId(std::nullopt);
}

QCoro::Task<> Store::addServerByName(QUrl base, QString name, bool background)
{
    QPointer<Store> self = this;
    if (!background)
        setLastError(std::nullopt);
    const quint64 session = sessionCounter;
    std::optional<LoginResponse> reply;
    std::exception_ptr failure;
    try {
        reply = co_await bare(base).login(name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->sessionCounter != session)
        co_return;
    if (failure) {
        if (!background)
            setLastErrorFrom(failure);
        co_return;
    }
    const ServerProfile p = profileFor(*this, base);
    mutateServerTokens([&](auto &m) { m[p.serverId] = reply->token; });
    co_await connectServer(p);
    if (!self || self->sessionCounter != session)
        co_return;
    startExtraPolling();
    if (background)
        co_return;
    setSelectedChatId(std::nullopt);
    const auto c = api();
    if (c && SignIn::text(c->base) != SignIn::text(base))
        co_await attempt(c->registerLinkedServer(SignIn::text(base)));
}

namespace {

// The normalised address of a list entry that is neither the primary server nor stored.
std::optional<QUrl> newServer(const Store &store, const QString &primary, const QString &entry)
{
    const auto url = Store::normalizedServerURL(entry);
    if (!url || SignIn::text(*url) == primary || sameServer(store, *url))
        return std::nullopt;
    return url;
}

} // namespace

QCoro::Task<> Store::connectLinkedServers(QStringList urls)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const auto c = api();
    if (!me() || !c)
        co_return;
    const QString name = me()->username;
    const QString primary = SignIn::text(c->base);
    // One at a time: an entry sees the servers the entries before it added.
    for (const auto &entry : urls) {
        const auto url = newServer(*this, primary, entry);
        if (!url)
            continue;
        co_await addServerByName(*url, name, true);
        if (!self || self->sessionCounter != session)
            co_return;
    }
}

QCoro::Task<> Store::connectDiscoveredServers(QStringList urls)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    const auto c = api();
    if (!me() || !c)
        co_return;
    const QString name = me()->username;
    const QString primary = SignIn::text(c->base);
    const auto current = [&] { return self && self->sessionCounter == session; };
    for (const auto &entry : urls) {
        const auto url = newServer(*this, primary, entry);
        if (!url)
            continue;
        // A trial sign-in and bootstrap: only a server that holds a conversation is added.
        const auto trial = co_await attempt(bare(*url).login(name));
        if (!current())
            co_return;
        if (!trial)
            continue;
        const auto boot = co_await attempt(Api(PinRegistry::shared().upgraded(*url), trial->token).bootstrap());
        if (!current())
            co_return;
        if (!boot || boot->chats.isEmpty())
            continue;
        co_await addServerByName(*url, name, true);
        if (!current())
            co_return;
    }
}

QCoro::Task<bool> Store::addServer(QString name, QString url)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    if (!normalizedServerURL(url))
        co_return false;
    ServerProfile p;
    p.serverId = nextServerNumber(*this);
    p.name = name;
    p.url = url;
    mutateExtraServers([&](auto &l) { l.append(p); });
    co_await connectServer(p);
    if (!self || self->sessionCounter != session)
        co_return true;
    startExtraPolling();
    co_return true;
}

QCoro::Task<bool> Store::addServerPaired(QString input, QString urlField, QString name)
{
    QPointer<Store> self = this;
    const quint64 session = sessionCounter;
    QString code = input.trimmed();
    QString address = urlField;
    // A pin stored for the pairing request alone; taken back when the pairing fails.
    std::optional<QString> provisional;
    const auto fail = [&] {
        if (provisional)
            PinRegistry::shared().removePin(*provisional);
        return false;
    };

    if (const auto payload = PairingPayload::parse(input)) {
        code = payload->code;
        address = payload->url;
        if (const auto u = normalizedServerURL(payload->url)) {
            const QString hp = PinRegistry::hostPort(*u);
            const auto pinned = PinRegistry::shared().pin(hp);
            // A payload never replaces the key already trusted for its address.
            if (pinned && *pinned != payload->fp)
                co_return false;
            if (!pinned && pinnable(*u)) {
                PinRegistry::shared().setPin(payload->fp, hp);
                provisional = hp;
            }
        }
    }
    if (code.isEmpty())
        co_return fail();
    const auto base = normalizedServerURL(address);
    if (!base)
        co_return fail();
    const auto pub = co_await DeviceKey::publicKeyB64(m_secrets);
    if (!self)
        co_return false;
    if (self->sessionCounter != session || !pub)
        co_return fail();
    const QString hp = PinRegistry::hostPort(*base);
    const auto reply = co_await attempt(bare(*base).pair(code, *pub, QStringLiteral("Mac")));
    if (!self)
        co_return false;
    if (self->sessionCounter != session || !reply)
        co_return fail();

    if (pinnable(*base))
        PinRegistry::shared().pinIfAbsent(reply->fingerprint, hp);
    ServerProfile p;
    p.serverId = nextServerNumber(*this);
    p.name = name.isEmpty() ? base->host() : name;
    p.url = SignIn::text(*base);
    p.fingerprint = reply->fingerprint;
    mutateServerTokens([&](auto &m) { m[p.serverId] = reply->token; });
    Defaults::standard().setValue(QStringLiteral("deviceKeyRegistered:") + hp, true);
    mutateExtraServers([&](auto &l) { l.append(p); });
    co_await connectServer(p);
    if (!self || self->sessionCounter != session)
        co_return true;
    startExtraPolling();
    co_return true;
}
