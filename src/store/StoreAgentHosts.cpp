// The facts kept per server about the agent host behind it, and the machine and
// Claude account lists derived from them on every read.
#include "store/Store.h"

#include "models/IDCodec.h"
#include "util/Localization.h"

#include <QUrl>

namespace {

// An unknown platform is not Linux, so labels built on this test fall back to their Mac wording.
bool isLinux(const std::optional<QString> &platform)
{
    return platform && *platform == QLatin1String("linux");
}

// Keeps a missing key apart from a stored empty string, which QMap::value would merge.
std::optional<QString> entry(const QMap<qint64, QString> &map, qint64 key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

QString Store::ClaudeAccount::id() const
{
    // Lower-casing gives one id to spellings that differ in case. Without an email the first
    // machine's server number is used, such as "server-3", or "server--1" when there is no
    // machine.
    if (email)
        return email->toLower();
    return QStringLiteral("server-%1").arg(clients.isEmpty() ? qint64(-1) : clients.first().serverId);
}

bool Store::hostIsMac(qint64 server) const
{
    // A server with no recorded platform counts as a Mac; a recorded "linux" is what makes this
    // false.
    return serverPlatform().value(server) != QLatin1String("linux") || !serverPlatform().contains(server);
}

bool Store::chatHasMacTools(qint64 chatId) const
{
    return hostIsMac(IDCodec::serverId(chatId));
}

std::optional<QString> Store::hostPlatform(qint64 server) const { return entry(serverPlatform(), server); }
std::optional<QString> Store::serverOSPlatform(qint64 server) const { return entry(serverOS(), server); }

QString Store::laneZeroClientSubtitle() const
{
    return isLinux(hostPlatform(0)) ? L(QStringLiteral("Linux server")) : L(QStringLiteral("Local Mac"));
}

QList<Store::ClaudeClient> Store::claudeClients() const
{
    QList<ClaudeClient> out;
    // The local machine is listed on any sign of it: online now, a known name or usage data. It
    // can therefore appear while offline, with answering false.
    if (claudeHostOnline() || claudeHostName() || claudeUsage()) {
        ClaudeClient c;
        c.serverId = 0;
        c.name = claudeHostName() ? *claudeHostName()
                                  : (isLinux(hostPlatform(0)) ? L(QStringLiteral("Server")) : L(QStringLiteral("This Mac")));
        c.subtitle = laneZeroClientSubtitle();
        // The email in the usage data wins over the one remembered for server 0.
        c.email = claudeUsage() && claudeUsage()->email ? claudeUsage()->email : entry(serverClaudeEmail(), 0);
        c.answering = claudeHostOnline();
        c.platform = hostPlatform(0);
        out.append(c);
    }
    for (const auto &p : extraServers()) {
        // A configured server without a token is left out, so machineOf in claudeAccounts finds no
        // machine for it either.
        if (!serverTokens().contains(p.serverId))
            continue;
        ClaudeClient c;
        c.serverId = p.serverId;
        c.name = p.name;
        const QUrl url(p.url);
        // Shows the host part of the address, or the text as entered when parsing yields no host.
        c.subtitle = url.isValid() && !url.host().isEmpty() ? url.host() : p.url;
        c.email = entry(serverClaudeEmail(), p.serverId);
        // Either a recorded answer or an open socket is enough here, while chatClientAnswering
        // looks at the recorded answer alone.
        c.answering = serverAnswering().value(p.serverId) || extraWSConnected().value(p.serverId);
        c.platform = hostPlatform(p.serverId);
        out.append(c);
    }
    return out;
}

QList<Store::ClaudeAccount> Store::claudeAccounts() const
{
    const QList<ClaudeClient> machines = claudeClients();
    QList<ClaudeAccount> accounts;
    // Takes a copy, so an email filled in here does not alter the machines list that machineOf
    // reads later.
    for (ClaudeClient c : machines) {
        if (!present(c.email))
            if (const auto known = entry(serverClaudeEmail(), c.serverId))
                c.email = known;
        // Machines whose emails match apart from case share one account, which keeps the first
        // spelling met. A machine without an email skips the search and gets an account of its
        // own.
        if (present(c.email)) {
            const QString key = c.email->toLower();
            auto it = std::find_if(accounts.begin(), accounts.end(),
                                   [&](const ClaudeAccount &a) { return present(a.email) && a.email->toLower() == key; });
            if (it != accounts.end()) {
                it->clients.append(c);
                continue;
            }
        }
        accounts.append(ClaudeAccount{c.email, {c}, std::nullopt});
    }
    // An account takes the usage of its first machine that has any, in list order. This runs
    // before the named accounts are merged, so their usage just fills gaps.
    for (auto &a : accounts)
        for (const auto &c : a.clients)
            if (const auto usage = claudeUsage(c.serverId)) {
                a.usage = usage;
                break;
            }

    // None when the server is not listed. The named account is then still added, but without a
    // machine.
    const auto machineOf = [&](qint64 server) -> std::optional<ClaudeClient> {
        for (const auto &c : machines)
            if (c.serverId == server)
                return c;
        return std::nullopt;
    };
    QList<std::pair<ClaudeNamedAccount, std::optional<ClaudeClient>>> named;
    for (const auto &n : macNamedAccounts())
        named.append({n, machineOf(0)});
    for (auto it = serverNamedAccounts().constBegin(); it != serverNamedAccounts().constEnd(); ++it) {
        // Server 0 is skipped because its named accounts were already taken from macNamedAccounts.
        if (it.key() == 0)
            continue;
        for (const auto &n : it.value())
            named.append({n, machineOf(it.key())});
    }
    // Merges by email, ignoring case. If server 1 already gave the account and server 2 names it
    // too, its machines become 1 and 2 and existing usage stays. An account appended here can be
    // matched by later entries, so repeats do not add a second one.
    for (const auto &[n, machine] : named) {
        auto it = std::find_if(accounts.begin(), accounts.end(), [&](const ClaudeAccount &a) {
            return a.email && a.email->compare(n.email, Qt::CaseInsensitive) == 0;
        });
        if (it == accounts.end()) {
            ClaudeAccount a{n.email, {}, n.usage};
            if (machine)
                a.clients.append(*machine);
            accounts.append(a);
            continue;
        }
        // Tests by server number, so a machine already grouped under this account is not listed
        // twice.
        if (machine && std::none_of(it->clients.cbegin(), it->clients.cend(),
                                    [&](const ClaudeClient &c) { return c.serverId == machine->serverId; }))
            it->clients.append(*machine);
        if (!it->usage)
            it->usage = n.usage;
    }
    return accounts;
}

bool Store::hasMacRunner() const
{
    const auto machines = claudeClients();
    return std::any_of(machines.cbegin(), machines.cend(), [](const ClaudeClient &c) { return c.isMac(); });
}

// The account set for the conversation itself wins over its server's account. On server 0 the
// email in the usage data comes before the remembered one. None means that no account is known.
std::optional<QString> Store::chatAccountEmail(qint64 chatId) const
{
    const qint64 server = IDCodec::serverId(chatId);
    if (server == 0) {
        if (const QString own = macChatAccounts().value(chatId); !own.isEmpty())
            return own;
        if (claudeUsage() && claudeUsage()->email)
            return claudeUsage()->email;
        return entry(serverClaudeEmail(), 0);
    }
    if (const QString own = serverChatAccounts().value(server).value(chatId); !own.isEmpty())
        return own;
    return entry(serverClaudeEmail(), server);
}

QList<ChatSummary> Store::allSessionChats() const
{
    QList<ChatSummary> out;
    for (const auto &c : chats())
        if (isClaudeSessionChat(c)
            && std::any_of(c.members.cbegin(), c.members.cend(), [&](const User &m) { return isBotUser(m.id); }))
            out.append(c);
    return out;
}

QList<ChatSummary> Store::chatsOnAccount(const ClaudeAccount &account) const
{
    QList<ChatSummary> out;
    for (const auto &c : allSessionChats()) {
        const auto serving = chatAccountEmail(c.id);
        // An account with an email takes the conversations served under it, ignoring case. One
        // without takes those with no known account whose server is among its machines.
        if (present(account.email)) {
            if (serving && serving->compare(*account.email, Qt::CaseInsensitive) == 0)
                out.append(c);
        } else if (!serving) {
            const qint64 server = IDCodec::serverId(c.id);
            if (std::any_of(account.clients.cbegin(), account.clients.cend(),
                            [&](const ClaudeClient &m) { return m.serverId == server; }))
                out.append(c);
        }
    }
    return out;
}

QStringList Store::knownAccountEmails() const
{
    QStringList out;
    const auto add = [&](const std::optional<QString> &e) {
        // The first spelling added is kept, so the order of the calls below sets both the order of
        // the list and which spelling survives.
        if (!present(e) || out.contains(*e, Qt::CaseInsensitive))
            return;
        out.append(*e);
    };
    add(claudeUsage() && claudeUsage()->email ? claudeUsage()->email : entry(serverClaudeEmail(), 0));
    for (const auto &n : macNamedAccounts())
        add(n.email);
    for (const auto &list : serverNamedAccounts())  // ascending server number
        for (const auto &n : list)
            add(n.email);
    for (const auto &e : serverClaudeEmail())
        add(e);
    return out;
}

bool Store::chatClientAnswering(qint64 chatId) const
{
    const qint64 server = IDCodec::serverId(chatId);
    if (server == 0)
        return claudeHostOnline();
    // A server that has no recorded state counts as not answering.
    return serverAnswering().value(server, false);
}
