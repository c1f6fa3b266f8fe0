// Connecting the servers linked to the maker's account through their invites.
#include "store/Store.h"

#include "api/CloudAccount.h"
#include "api/Pins.h"
#include "models/Blanks.h"
#include "models/BuildConfig.h"
#include "util/Localization.h"

namespace {

// Joins the servers listed by the signed-in cloud account that the store does not have yet.
// Addresses are compared as fully encoded text, both plain and after the pin upgrade, so one
// server reached over either scheme counts as known. What remains becomes a list of invites, used
// one at a time. Without a token the first invite signs the user in and the rest are added as
// conversations; with one, they are all added.
QString urlText(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

} // namespace

QCoro::Task<int> Store::syncCloudServers(QString loginName)
{
    // Turns null if the store is destroyed while this coroutine is suspended, so it is tested
    // after every co_await before a member is touched.
    QPointer<Store> self = this;
    std::shared_ptr<CloudAccount> account = m_cloud;
    if (!account || !account->isSignedIn())
        co_return 0;
    QList<CloudAccount::ServerEntry> entries;
    try {
        entries = co_await account->fetchServers();
    } catch (...) {
        if (self)
            setLastError(CloudAccount::describe(std::current_exception()));
        co_return 0;
    }
    if (!self)
        co_return 0;

    // The servers known now: the primary's base and each extra server's address,
    // as written and after the key upgrade (a pinned "http://h:P" is served as
    // "https://h:P").
    const PinRegistry &pins = PinRegistry::shared();
    QSet<QString> known;
    if (const auto primary = api()) {
        known.insert(urlText(primary->base));
        if (const auto n = normalizedServerURL(primary->base.toString(QUrl::FullyEncoded)))
            known.insert(urlText(*n));
    }
    for (const ServerProfile &p : extraServers())
        if (const auto n = normalizedServerURL(p.url)) {
            known.insert(urlText(*n));
            known.insert(urlText(pins.upgraded(*n)));
        }

    QStringList invites;
    for (const auto &e : entries) {
        const auto url = normalizedServerURL(e.url);
        if (!url || known.contains(urlText(*url)) || known.contains(urlText(pins.upgraded(*url))))
            continue;
        invites.append(e.connectionCode + QLatin1Char('@') + e.url);
    }

    int count = 0;
    if (!token()) {
        if (invites.isEmpty()) {
            setLastError(L(QStringLiteral("No servers are linked to this ") + Config::cloudAccountHost() +
                           QStringLiteral(" account yet.")));
            co_return 0;
        }
        const QString name = trimBlanks(loginName);
        if (name.isEmpty()) {
            setLastError(L(QStringLiteral("Enter your name above first.")));
            co_return 0;
        }
        co_await loginWithInvite(name, invites.takeFirst());
        // The token is the only sign that the sign-in worked; without it the remaining invites are
        // not tried.
        if (!self || !token())
            co_return 0;
        count = 1;
    }
    for (const QString &invite : invites) {
        co_await addConversationByCode(invite);
        if (!self)
            co_return count;
        // An error stops the run, and the count covers only the servers joined before it: with no
        // token and three invites, a failure on the third returns 2.
        if (lastError())
            co_return count;
        ++count;
    }
    co_return count;
}
